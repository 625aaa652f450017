#include "platform/shell/in_place_write.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/durable_write_points.h"

namespace vrl::shell {

namespace {

// Tries of an open that found nothing at the name and then lost the making
// of it to another writer: each later try finds the file that writer made.
constexpr int kOpenTries = 4;

std::unexpected<InPlaceError> system_failure(int error) {
  return std::unexpected(InPlaceError{InPlaceFailure::system, error});
}

std::unexpected<InPlaceError> interrupted() { return std::unexpected(InPlaceError{InPlaceFailure::interrupted}); }

// A descriptor closed with its owner.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The regular file that `at` (an O_PATH descriptor) names, opened for
// reading and writing. The open goes through the descriptor, so it reaches
// the very file looked at, whatever has the name by now, and it is an open
// like any other: the kernel checks the permissions and breaks leases.
int open_for_rewrite(int at) {
  const std::string path = "/proc/self/fd/" + std::to_string(at);
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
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

// Reserves the blocks a file of `size` bytes needs while keeping its size.
// A file system that cannot reserve them says so, and the write then meets
// a full disk as a write does.
std::expected<void, InPlaceError> reserve(int fd, std::uint64_t size) {
  for (;;) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return system_failure(errno);
  }
}

// The new text over the old from the start, line feeds over whatever of
// the old is left after it, then the cut.
std::expected<void, InPlaceError> write_padded_then_cut(int fd, std::string_view text) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return system_failure(errno);
  const auto old_size = static_cast<std::uint64_t>(std::max<off_t>(now.st_size, 0));
  if (text.size() > old_size) {
    if (auto reserved = reserve(fd, text.size()); !reserved) return reserved;
  }
  if (stops_at(DurablePoint::in_place_unwritten)) return interrupted();
  if (auto written = write_padded(fd, text, std::max<std::uint64_t>(old_size, text.size())); !written) return written;
  if (stops_at(DurablePoint::in_place_written)) return interrupted();
  if (old_size > text.size()) {
    // The padded text is on the disk before the cut, which a file system
    // may otherwise keep without the bytes written before it.
    if (::fdatasync(fd) != 0) return system_failure(errno);
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) return system_failure(errno);
    if (stops_at(DurablePoint::in_place_cut)) return interrupted();
  }
  if (::fsync(fd) != 0) return system_failure(errno);
  return {};
}

}  // namespace

std::expected<InPlaceFile, InPlaceError> InPlaceFile::open(const HeldFolder& folder, const std::filesystem::path& name,
                                                           std::uint64_t max_bytes) {
  if (!is_entry_name(name)) return system_failure(EINVAL);
  for (int tries = 0; tries < kOpenTries; ++tries) {
    // Looks at what has the name without opening it: no FIFO stalls this,
    // no lease breaks, no device is opened.
    const Descriptor at{::openat(folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    if (at.fd < 0) {
      if (errno != ENOENT) return system_failure(errno);
      const int made =
          ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
      if (made >= 0) return InPlaceFile(made, max_bytes);
      if (errno == EEXIST) continue;
      return system_failure(errno);
    }
    struct stat found {};
    if (::fstat(at.fd, &found) != 0) return system_failure(errno);
    if (S_ISLNK(found.st_mode)) return std::unexpected(InPlaceError{InPlaceFailure::link});
    if (S_ISDIR(found.st_mode)) return system_failure(EISDIR);
    if (!S_ISREG(found.st_mode)) return std::unexpected(InPlaceError{InPlaceFailure::not_regular_file});
    const auto size = static_cast<std::uint64_t>(found.st_size);
    if (size > max_bytes) return std::unexpected(InPlaceError{InPlaceFailure::too_large, 0, size});
    const int fd = open_for_rewrite(at.fd);
    if (fd < 0) return system_failure(errno);
    return InPlaceFile(fd, max_bytes);
  }
  return system_failure(EEXIST);
}

InPlaceFile::InPlaceFile(InPlaceFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), max_bytes_(other.max_bytes_) {}

InPlaceFile& InPlaceFile::operator=(InPlaceFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    max_bytes_ = other.max_bytes_;
  }
  return *this;
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, InPlaceError> InPlaceFile::read_text() {
  if (fd_ < 0) return system_failure(EBADF);
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    // One byte beyond the cap is enough to tell a file that grew past it.
    const std::size_t room =
        static_cast<std::size_t>(max_bytes_ + 1 - std::min<std::uint64_t>(text.size(), max_bytes_));
    const ssize_t got = ::pread(fd_, buffer, std::min(sizeof buffer, room), static_cast<off_t>(text.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > max_bytes_) return std::unexpected(InPlaceError{InPlaceFailure::too_large, 0, text.size()});
  }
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
