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
// server.properties: {}". The new text is written into the file itself
// (in_place_write.h), so the file ends as writing it leaves it; a missing
// one is made. A link, FIFO, device or socket at server.properties, and a
// file over the cap, are refused, never opened.
Status write_server_properties(const std::filesystem::path& server_root);

}  // namespace vrl::pregen
