#pragma once
// The disposable ("fake") pregen workspace: a marked folder under an
// operator-named test root, holding a copy of a job manifest, an empty
// server scaffold, two placeholders, a metadata and a state document. A
// rehearsal of the pregen path that starts nothing and never writes into a
// live instance or world.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "contract/command_types.h"
#include "platform/result.h"
#include "pregen/documents/pregen_job_manifest.h"

namespace vrl::pregen {

inline constexpr std::string_view kWorkspaceMarkerName = ".veyra-pregen-disposable-workspace";
inline constexpr std::string_view kWorkspaceMetadataName = "veyra-pregen-workspace.json";
inline constexpr std::string_view kWorkspaceMetadataSchema = "veyra-relief-lab.pregen-workspace.v1";

// The job id mapped by sanitize_name_chars, then stripped of "." and then of
// "-" at both ends; "pregen-job" when nothing is left, or when what is left
// ("." or "..") would name the workspaces folder or the test root itself.
std::string workspace_folder_name(std::string_view job_id);

struct CreatedWorkspace {
  PregenJobManifest manifest;
  std::filesystem::path workspace;   // resolved
  std::filesystem::path state_path;  // in it; not yet written
};

Result<CreatedWorkspace> create_disposable_workspace(const std::filesystem::path& manifest_path,
                                                     const std::filesystem::path& test_root);

Status write_fake_pregen_state(const std::filesystem::path& state_path, const PregenJobManifest& manifest,
                               const std::filesystem::path& workspace, std::string_view status,
                               std::uint64_t completed_steps, std::uint64_t percent, bool clean_shutdown);

// The resolved workspace and its state file as texts, and the state written.
using PreparedPregenWorkspace = contract::PreparedPregenWorkspace;

// Creates the workspace and writes its state "prepared".
Result<PreparedPregenWorkspace> prepare_disposable_workspace(const std::filesystem::path& manifest_path,
                                                             const std::filesystem::path& test_root);

}  // namespace vrl::pregen
