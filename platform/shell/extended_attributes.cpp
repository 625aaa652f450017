#include "platform/shell/extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace vrl::shell {

namespace {

// The system's own bounds on a file's list of names and on one value, so
// that an outside file cannot make the program hold more.
constexpr std::size_t kMaxListBytes = 64u * 1024u;
constexpr std::size_t kMaxValueBytes = 64u * 1024u;

// File systems without extended attributes answer so; a file there has none.
bool unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

// Reads into a buffer of the size the system gives, again if the attribute
// grew in between. `read(nullptr, 0)` asks the size.
template <class Read>
std::expected<std::string, int> read_sized(Read read, std::size_t limit) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(size) > limit) return std::unexpected(E2BIG);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size == 0) return bytes;
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) return std::unexpected(errno);
  }
}

}  // namespace

std::expected<ExtendedAttributes, int> read_extended_attributes(int fd) {
  auto names =
      read_sized([fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); }, kMaxListBytes);
  if (!names) {
    if (unsupported(names.error())) return ExtendedAttributes{};
    return std::unexpected(names.error());
  }
  ExtendedAttributes attributes;
  for (std::size_t at = 0; at < names->size();) {
    const std::string name(names->c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    auto value =
        read_sized([fd, &name](char* buffer, std::size_t size) { return ::fgetxattr(fd, name.c_str(), buffer, size); },
                   kMaxValueBytes);
    if (!value) {
      if (value.error() == ENODATA) continue;  // removed since it was listed
      return std::unexpected(value.error());
    }
    attributes.emplace(name, std::move(*value));
  }
  return attributes;
}

std::expected<void, int> copy_extended_attributes(int from, int to) {
  auto wanted = read_extended_attributes(from);
  if (!wanted) return std::unexpected(wanted.error());
  auto present = read_extended_attributes(to);
  if (!present) return std::unexpected(present.error());
  for (const auto& [name, value] : *present) {
    if (wanted->contains(name)) continue;
    if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return std::unexpected(errno);
  }
  for (const auto& [name, value] : *wanted) {
    const auto found = present->find(name);
    if (found != present->end() && found->second == value) continue;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return std::unexpected(errno);
  }
  return {};
}

}  // namespace vrl::shell
