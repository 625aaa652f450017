/*
 * Opens a file, gathers short reads into one buffer until it is full or the file ends, and returns
 * what arrived.
 */
#include "pregen/region_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrl::pregen {

Result<std::string> read_file_start(const std::filesystem::path& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  std::string bytes(size, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Drops the unfilled zeros: asking for 8192 bytes of a 5000-byte file returns 5000.
  bytes.resize(filled);
  return bytes;
}

}  // namespace vrl::pregen
