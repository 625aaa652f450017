#include "platform/shell/in_place_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vrl::shell {

namespace {

// Owns the descriptor for the length of one write.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  // Closes it, answering the errno of a failed close (0 when it closed).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

std::expected<void, int> write_into_existing_file(const HeldFolder& folder, const std::filesystem::path& name,
                                                  std::string_view bytes) {
  if (!is_entry_name(name)) return std::unexpected(EINVAL);
  // Without O_NONBLOCK the open of a FIFO put there waits for a reader.
  OpenFile file(::openat(folder.fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd() < 0) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  // The new bytes over the old from the start, and the file cut to their
  // length only once they are all in it.
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t written = ::pwrite(file.fd(), bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    at += static_cast<std::size_t>(written);
  }
  if (::ftruncate(file.fd(), static_cast<off_t>(bytes.size())) != 0) return std::unexpected(errno);
  if (::fsync(file.fd()) != 0) return std::unexpected(errno);
  if (const int error = file.close(); error != 0) return std::unexpected(error);
  return {};
}

}  // namespace vrl::shell
