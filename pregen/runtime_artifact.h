#pragma once
// The companion mod's jar (the runtime artifact) that the operator places in
// the server folder: its file name fixed by the loader, its SHA-256 as
// registered in the managed-world profile.
#include <filesystem>
#include <string>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::pregen {

Status check_runtime_artifact(const json::Json& profile, const std::filesystem::path& server_root);

// The SHA-256 of the jar as lower-case hex, or "could not read runtime artifact: {}".
Result<std::string> inspect_runtime_artifact_job(const std::filesystem::path& path);

}  // namespace vrl::pregen
