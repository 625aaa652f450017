#pragma once
// A file's extended attributes, its POSIX ACL among them (as the attribute
// system.posix_acl_access), carried from one open file to another: what a
// replacement must take over from the file it replaces so that nothing but
// its text changes.
#include <expected>
#include <map>
#include <string>

namespace vrl::shell {

// Name to value, as the system lists them for the program's user (the
// trusted namespace only for root).
using ExtendedAttributes = std::map<std::string, std::string>;

// The attributes of the file open at `fd`. The error is the errno.
std::expected<ExtendedAttributes, int> read_extended_attributes(int fd);

// Makes the attributes of the file open at `to` exactly those of the file
// open at `from`: each of `from`'s set on `to`, each other one of `to`
// (one a folder's default ACL gave a new file, say) removed. The error is
// the errno of the first that could not be set or removed: a file system
// without them, or an attribute the program's user may not set.
std::expected<void, int> copy_extended_attributes(int from, int to);

}  // namespace vrl::shell
