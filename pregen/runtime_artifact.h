#pragma once
// The companion mod's jar (the runtime artifact) that the operator places in
// the server folder: its file name fixed by the loader, its SHA-256 as
// registered in the managed-world profile.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

// The companion mod's jar is well below a megabyte; the cap leaves room for
// any build of it and refuses a wrong file before it is hashed.
inline constexpr std::uint64_t kMaxRuntimeArtifactBytes = 64u * 1024u * 1024u;

Status check_runtime_artifact(const json::Json& profile, const std::filesystem::path& server_root);

// The SHA-256 of the jar as lower-case hex, or "could not read runtime artifact: {}".
Result<std::string> inspect_runtime_artifact_job(const std::filesystem::path& path);

}  // namespace vrl::pregen
