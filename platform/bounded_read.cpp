/*
 * Opens a file through a descriptor, checks its type and size on that same descriptor, and then
 * reads it under a running byte count. Both opening functions end in open_at, and the reading
 * functions go through read_some, which alone advances read_ and enforces the cap. The position is
 * shared, so read_rest and read_up_to continue where an earlier read stopped. A failure comes back
 * as a BoundedReadError value.
 */
#include "platform/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vrl {

namespace {

std::unexpected<BoundedReadError> refused(BoundedReadFault fault, const std::filesystem::path& path, std::string cause,
                                          int system_error = 0) {
  return std::unexpected(BoundedReadError{fault, path, std::move(cause), system_error});
}

std::unexpected<BoundedReadError> system_failure(BoundedReadFault fault, const std::filesystem::path& path, int error) {
  return refused(fault, path, std::strerror(error), error);
}

}  // namespace

std::string BoundedReadError::message() const {
  switch (fault) {
    case BoundedReadFault::cannot_open:
    case BoundedReadFault::cannot_read:
      return cause;
    case BoundedReadFault::not_regular_file:
    case BoundedReadFault::too_large:
      return path.string() + ": " + cause;
  }
  return cause;
}

BoundedResult<BoundedFile> BoundedFile::open(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // AT_FDCWD resolves a relative path against the working directory. The default for links applies
  // here, so a symbolic link is followed.
  return open_at(AT_FDCWD, path, path, max_bytes);
}

BoundedResult<BoundedFile> BoundedFile::open_at(int folder, const std::filesystem::path& name,
                                                const std::filesystem::path& shown, std::uint64_t max_bytes,
                                                Links links) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  const int unfollowed = links == Links::as_links ? O_NOFOLLOW : 0;
  // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY keeps a terminal
  // at this path from becoming the controlling one.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | unfollowed);
  if (fd < 0) return system_failure(BoundedReadFault::cannot_open, shown, errno);
  struct stat info {};
  // Asking the descriptor rather than the path means the checks apply to the very file that is
  // read, even if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    // Saved first, because close may overwrite errno. No BoundedFile owns the descriptor yet, so
    // each refusal from here on closes it by hand.
    const int error = errno;
    ::close(fd);
    return system_failure(BoundedReadFault::cannot_open, shown, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A folder keeps the system's own words, as its read would give them.
    return refused(BoundedReadFault::not_regular_file, shown,
                   S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) {
    ::close(fd);
    return refused(BoundedReadFault::too_large, shown,
                   std::to_string(size) + " bytes, more than the " + std::to_string(max_bytes) + " allowed");
  }
  return BoundedFile(fd, shown, info, max_bytes);
}

// The source is left with -1, so just one of the two objects closes the descriptor.
BoundedFile::BoundedFile(BoundedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      max_bytes_(other.max_bytes_),
      read_(other.read_) {}

BoundedFile& BoundedFile::operator=(BoundedFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before it is overwritten, or it would leak.
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
    max_bytes_ = other.max_bytes_;
    read_ = other.read_;
  }
  return *this;
}

BoundedFile::~BoundedFile() { close(); }

void BoundedFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int BoundedFile::release() { return std::exchange(fd_, -1); }

BoundedResult<std::size_t> BoundedFile::read_some(char* buffer, std::size_t capacity) {
  // One byte beyond the cap is enough to tell a file that grew past it.
  const std::uint64_t left = max_bytes_ - std::min(read_, max_bytes_);
  // Adding one to UINT64_MAX would wrap to 0 and look like the end of the file. With a cap of 10
  // and 8 bytes read, left is 2 and room is 3; getting all 3 makes read_ 11, which is refused.
  const std::uint64_t room = left == UINT64_MAX ? left : left + 1;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, room));
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, wanted);
    if (got < 0) {
      // A signal interrupted the read before any byte arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      return system_failure(BoundedReadFault::cannot_read, path_, errno);
    }
    read_ += static_cast<std::uint64_t>(got);
    if (read_ > max_bytes_) {
      return refused(BoundedReadFault::too_large, path_,
                     "grew past the " + std::to_string(max_bytes_) + " bytes allowed while it was read");
    }
    return static_cast<std::size_t>(got);
  }
}

BoundedResult<std::string> BoundedFile::read_rest() {
  std::string out;
  // One allocation of the whole size: growing by appends copies the bytes
  // read so far again and again.
  out.reserve(static_cast<std::size_t>(size_ - std::min(read_, size_)));
  char buffer[64 * 1024];
  for (;;) {
    auto got = read_some(buffer, sizeof buffer);
    if (!got) return std::unexpected(std::move(got.error()));
    // Only a read of 0 bytes marks the end; a short read does not.
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

BoundedResult<std::string> read_bounded_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto file = BoundedFile::open(path, max_bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  return file->read_rest();
}

BoundedResult<std::string> BoundedFile::read_up_to(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  // One read may give less than asked for. For a count of 16 on a file of 10 bytes, the loop gets
  // 10, then 0, and the string is cut to 10.
  while (filled < count) {
    auto got = read_some(bytes.data() + filled, count - filled);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

BoundedResult<std::string> read_bounded_file_start(const std::filesystem::path& path, std::size_t count,
                                                   std::uint64_t max_bytes) {
  // The cap is held against the size of the whole file, so a larger file is refused even when
  // count is small.
  auto file = BoundedFile::open(path, max_bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  return file->read_up_to(count);
}

}  // namespace vrl
