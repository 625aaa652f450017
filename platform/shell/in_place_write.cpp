#include "platform/shell/in_place_write.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/durable_write_points.h"

namespace vrl::shell {

namespace {

std::unexpected<InPlaceError> system_failure(int error) {
  return std::unexpected(InPlaceError{InPlaceFailure::system, error});
}

// `text` from the start of the file, then line feeds up to `size`: in one
// call where the system takes it all at once, so no stop comes between the
// new text and the padding that hides what is left of the old.
std::expected<void, InPlaceError> write_padded(int fd, std::string_view text, std::uint64_t size) {
  static const std::string line_feeds(64u * 1024u, '\n');
  std::vector<iovec> parts;
  for (std::uint64_t at = 0; at < size;) {
    parts.clear();
    if (at < text.size()) parts.push_back({const_cast<char*>(text.data() + at), text.size() - at});
    for (std::uint64_t pad = std::max<std::uint64_t>(at, text.size()); pad < size && parts.size() < IOV_MAX;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size - pad, line_feeds.size()));
      parts.push_back({const_cast<char*>(line_feeds.data()), count});
      pad += count;
    }
    const ssize_t written = ::pwritev(fd, parts.data(), static_cast<int>(parts.size()), static_cast<off_t>(at));
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    at += static_cast<std::uint64_t>(written);
  }
  return {};
}

// The new text over the old from the start, line feeds over whatever of
// the old is left after it, then the cut.
std::expected<void, InPlaceError> write_padded_then_cut(int fd, std::string_view text) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return system_failure(errno);
  const auto old_size = static_cast<std::uint64_t>(std::max<off_t>(now.st_size, 0));
  if (auto written = write_padded(fd, text, std::max<std::uint64_t>(old_size, text.size())); !written) return written;
  if (stops_at(DurablePoint::in_place_written)) return std::unexpected(InPlaceError{InPlaceFailure::interrupted});
  if (old_size > text.size()) {
    // The padded text is on the disk before the cut, which a file system
    // may otherwise keep without the bytes written before it.
    if (::fdatasync(fd) != 0) return system_failure(errno);
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) return system_failure(errno);
  }
  if (::fsync(fd) != 0) return system_failure(errno);
  return {};
}

}  // namespace

std::expected<InPlaceFile, InPlaceError> InPlaceFile::open(const HeldFolder& folder, const std::filesystem::path& name,
                                                           const struct stat& read) {
  if (!is_entry_name(name)) return system_failure(EINVAL);
  // Without O_NONBLOCK the open of a FIFO put there waits for a reader.
  InPlaceFile file(::openat(folder.fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd_ < 0) return system_failure(errno);
  struct stat now {};
  if (::fstat(file.fd_, &now) != 0) return system_failure(errno);
  if (!S_ISREG(now.st_mode) || now.st_dev != read.st_dev || now.st_ino != read.st_ino) {
    return std::unexpected(InPlaceError{InPlaceFailure::not_the_file_read});
  }
  return file;
}

InPlaceFile::InPlaceFile(InPlaceFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InPlaceFile& InPlaceFile::operator=(InPlaceFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, InPlaceError> InPlaceFile::write_text(std::string_view text) {
  if (fd_ < 0) return system_failure(EBADF);
  auto written = write_padded_then_cut(fd_, text);
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  if (!written) return written;
  if (!closed) return system_failure(errno);
  return {};
}

}  // namespace vrl::shell
