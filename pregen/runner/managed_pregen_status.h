#pragma once
// The companion mod's progress document, config/veyra_pregen/status.json in
// the server folder, read as it stands whether or not a server runs.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

// The mod writes one small object; far beyond this it is not a status.
inline constexpr std::uint64_t kMaxStatusDocumentBytes = 1024u * 1024u;

// Null when status.json is not a regular file; "invalid managed pregen
// status: {}" when it is not one JSON value.
Result<json::Json> read_managed_pregen_status(const std::filesystem::path& app_folder, std::string_view profile_id);

}  // namespace vrl::pregen
