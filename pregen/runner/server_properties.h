#pragma once
// The settings every pregen server gets in its server.properties, set while
// the rest of the file stays as the operator or the server left it.
#include <cstdint>
#include <filesystem>

#include "platform/result.h"

namespace vrl::pregen {

// A server's settings are a few dozen lines.
inline constexpr std::uint64_t kMaxServerPropertiesBytes = 1024u * 1024u;

// Sets max-tick-time=-1, sync-chunk-writes=false, online-mode=false,
// view-distance=10, simulation-distance=4 and server-ip=127.0.0.1, reading
// and writing in the server folder held; else "could not write
// server.properties: {}". The file ends as writing it would leave it (its
// other names, owner, group, bits, ACL and attributes kept), replaced through
// a temporary where the replacement can be given all of that, else written
// into itself. A link at server.properties is refused, never read through.
Status write_server_properties(const std::filesystem::path& server_root);

}  // namespace vrl::pregen
