#pragma once
// A pregen state file (such as a disposable workspace's) read as plain JSON.
#include <cstdint>
#include <string>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

// A state document is a few hundred bytes.
inline constexpr std::uint64_t kMaxPregenStateBytes = 16u * 1024u * 1024u;

// The path is used as given. "Could not read pregen state {}: {}" when it
// cannot be read as UTF-8 text, "Could not parse pregen state {}: {}" when
// it is not JSON.
Result<json::Json> read_pregen_state_json(const std::string& state_path);

}  // namespace vrl::pregen
