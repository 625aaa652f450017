#include "platform/shell/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrl::shell {

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

namespace {

// Takes the lock on the folder open at `fd`, which it takes over.
std::expected<int, FolderLockError> lock_open_folder(int fd) {
  if (fd < 0) return std::unexpected(FolderLockError{FolderLockFailure::unavailable, std::strerror(errno)});
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int cause = errno;
    ::close(fd);
    return std::unexpected(
        FolderLockError{cause == EWOULDBLOCK ? FolderLockFailure::held_elsewhere : FolderLockFailure::unavailable,
                        std::strerror(cause)});
  }
  return fd;
}

}  // namespace

std::expected<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(FolderLockError{FolderLockFailure::unavailable, error.message()});
  // The folder's own descriptor carries the lock, so no file is added to it.
  auto locked = lock_open_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!locked) return std::unexpected(locked.error());
  return FolderLock(*locked);
}

std::expected<FolderLock, FolderLockError> lock_folder_in(const HeldFolder& parent, const std::string& name) {
  auto locked = lock_open_folder(::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!locked) return std::unexpected(locked.error());
  return FolderLock(*locked);
}

}  // namespace vrl::shell
