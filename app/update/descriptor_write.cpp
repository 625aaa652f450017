/*
 * Hands the remaining bytes to write() until none are left, so an empty buffer succeeds without
 * touching the descriptor.
 */
#include "app/update/descriptor_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vrl::update {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(std::string(std::strerror(errno)));
    }
    // After a short write of 3 bytes out of 10, the next pass sends the last 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace vrl::update
