#pragma once
// POSIX ACLs for tests, set as the extended attributes the kernel keeps them
// in (system.posix_acl_access on a file, system.posix_acl_default on a
// folder), so no ACL tool or library is needed to arrange one.
#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace vrl::testing {

enum class AclTag : std::uint16_t {
  user_obj = 0x01,
  user = 0x02,
  group_obj = 0x04,
  group = 0x08,
  mask = 0x10,
  other = 0x20
};

struct AclEntry {
  AclTag tag;
  unsigned perm;                   // 4 read, 2 write, 1 execute
  std::uint32_t id = 0xFFFFFFFFu;  // the user or group of a named entry
};

inline constexpr char kAccessAcl[] = "system.posix_acl_access";
inline constexpr char kDefaultAcl[] = "system.posix_acl_default";

// The attribute's value: version 2, then each entry (tag, permissions, id),
// little-endian, in the order the kernel requires (by tag, then id).
inline std::string acl_value(std::initializer_list<AclEntry> entries) {
  std::string value;
  const auto put = [&value](std::uint32_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((number >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(static_cast<std::uint16_t>(entry.tag), 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return value;
}

// Sets the ACL; the errno where the file system or the user may not (0 when set).
inline int set_acl(const std::filesystem::path& path, const char* attribute, std::initializer_list<AclEntry> entries) {
  const std::string value = acl_value(entries);
  return ::setxattr(path.c_str(), attribute, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

}  // namespace vrl::testing
