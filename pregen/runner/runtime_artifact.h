#pragma once
// The companion mod's jar (the runtime artifact) that the operator places in
// the server folder: its file name fixed by the loader, its SHA-256 as
// registered in the managed-world profile.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

// The companion mod's jar is well below a megabyte; the cap leaves room for
// any build of it and refuses a wrong file before it is hashed.
inline constexpr std::uint64_t kMaxRuntimeArtifactBytes = 64u * 1024u * 1024u;

// The jar's file name for each loader: neoforge, fabric, forge.
inline constexpr std::array<std::string_view, 3> kRuntimeArtifactNames = {
    "veyra_pregen-neoforge-0.1.0.jar", "veyra_pregen-fabric-0.1.0.jar", "veyra_pregen-forge-0.1.0.jar"};

Status check_runtime_artifact(const json::Json& profile, const std::filesystem::path& server_root);

// The SHA-256 of the jar as lower-case hex, or "could not read runtime artifact: {}";
// a jar that is not there fails as missing-file, so the page can say where it belongs.
Outcome<std::string> inspect_runtime_artifact_job(const std::filesystem::path& path);

}  // namespace vrl::pregen
