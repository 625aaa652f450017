#pragma once
// The runtime job that the companion mod reads from
// config/veyra_pregen/job.json in the server folder, its checks against the
// managed-world profile, and the JSON write of the job and control files.
#include <filesystem>
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/shell/held_folder.h"
#include "platform/result.h"

namespace vrl::pregen {

inline constexpr std::string_view kRuntimeJobSchema = "veyra-relief-lab.pregen-runtime-job.v2";

// config/veyra_pregen under the server root.
std::filesystem::path companion_config_folder(const std::filesystem::path& server_root);
// The same folder held for writes into it: config and config/veyra_pregen
// are real folders (made when `missing` says so), never links followed.
Result<shell::HeldFolder> hold_companion_config_folder(const std::filesystem::path& server_root,
                                                       shell::MissingFolders missing);

// The job against the profile, then its resource limits and chunks: the
// companion mod gets only values it can act on.
Status check_runtime_job(const json::Json& profile, const json::Json& job);

// `name` in the held folder: two spaces of indent, keys in byte order, no
// final line feed, through a passing backup; one writer per file at a time.
// Failures are the system's text.
Status write_json_atomically(const shell::HeldFolder& folder, const std::filesystem::path& name,
                             const json::Json& value);

// Loads the profile, checks the world, the job and the companion mod's jar,
// and writes job.json; answers its path.
Result<std::filesystem::path> write_runtime_job(const std::filesystem::path& app_folder, std::string_view profile_id,
                                                const json::Json& job);

}  // namespace vrl::pregen
