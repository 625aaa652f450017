/*
 * Reads a file in blocks through the POSIX calls and gives up once it proves larger than the cap.
 */
#include "profiles/file_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrl::profiles {

Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    if (got == 0) break;
    // Checked before appending, so the content never outgrows the cap; a file of exactly max_bytes
    // passes.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) {
      ::close(fd);
      return fail("file exceeds the limit of " + std::to_string(max_bytes) + " bytes");
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace vrl::profiles
