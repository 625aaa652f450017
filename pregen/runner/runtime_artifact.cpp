/*
 * Hashes a runtime artifact and compares it with what the profile records. The check goes from the
 * loader to the expected file name, then to the path under the server folder and last to the
 * digest, and stops at the first failure. The inspect job only hashes the path it is given. Both
 * use the same hashing helper, so size limit and digest form agree.
 */
#include "pregen/runner/runtime_artifact.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/digest.h"
#include "pregen/documents/managed_world_profile.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlockBytes = 1u << 20;

std::expected<std::string, BoundedReadError> artifact_sha256(const fs::path& path) {
  return digest::file_hex(digest::Algorithm::sha256, path, kHashBlockBytes, kMaxRuntimeArtifactBytes);
}

// The indexes rely on the order of kRuntimeArtifactNames; reordering it would make the check
// expect another loader's file. The match is exact, so "Forge" is unsupported.
std::optional<std::string_view> artifact_name_for(std::string_view loader) {
  if (loader == "neoforge") return kRuntimeArtifactNames[0];
  if (loader == "fabric") return kRuntimeArtifactNames[1];
  if (loader == "forge") return kRuntimeArtifactNames[2];
  return std::nullopt;
}

}  // namespace

Status check_runtime_artifact(const json::Json& profile, const fs::path& server_root) {
  if (!profile.is_object() || !profile.contains("runtime")) return fail("managed runtime missing");
  auto loader = require_managed_text(profile, "loader");
  if (!loader) return fail(loader.error());
  auto required_name = artifact_name_for(*loader);
  if (!required_name) return fail("unsupported managed loader");
  const json::Json& runtime = profile["runtime"];
  auto relative = require_managed_text(runtime, "runtimeArtifact");
  if (!relative) return fail(relative.error());
  auto path = resolve_under_server_root(server_root, *relative);
  if (!path) return fail(path.error());
  // Only the last component is compared, so the subfolder is free. Being ahead of the hashing, it
  // reports another loader's artifact as incompatible and not as a checksum mismatch.
  if (path->filename() != *required_name) {
    return fail("runtime artifact is incompatible; expected " + std::string(*required_name));
  }
  auto digest = artifact_sha256(*path);
  if (!digest) return fail("managed runtime artifact is missing");
  auto expected = require_managed_text(runtime, "runtimeArtifactSha256");
  if (!expected) return fail(expected.error());
  // A comparison of text: the recorded digest must use the same letter case as the computed one.
  if (*expected != *digest) return fail("managed runtime artifact checksum mismatch");
  return {};
}

Outcome<std::string> inspect_runtime_artifact_job(const fs::path& path) {
  auto digest = artifact_sha256(path);
  if (!digest) {
    const BoundedReadError& error = digest.error();
    // Only a failed open with ENOENT is a missing file; a refused permission, for one, is reported
    // as failed.
    const bool missing = error.fault == BoundedReadFault::cannot_open && error.system_error == ENOENT;
    return fail({missing ? FailureKind::missing_file : FailureKind::failed,
                 "could not read runtime artifact: " + error.message()});
  }
  return std::move(*digest);
}

}  // namespace vrl::pregen
