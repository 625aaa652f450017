#pragma once
// The managed-world profile as the server runner reads it: a plain JSON
// object with required texts, its server and world roots, and paths given
// relative to the server folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::pregen {

struct ManagedWorldProfile {
  json::Json document;
  std::filesystem::path server_root;
  std::filesystem::path world_root;
};

// A JSON string that is not blank after trimming, answered as stored; else
// "managed {key} missing".
Result<std::string> require_managed_text(const json::Json& object, std::string_view key);

// True when `inner` is `outer` or lies below it, comparing whole components
// after folding "." and ".." and repeated separators; nothing is resolved
// on disk.
bool path_lies_under(const std::filesystem::path& inner, const std::filesystem::path& outer);

Status check_managed_world_roots(const json::Json& profile, const std::filesystem::path& server_root,
                                 const std::filesystem::path& world_root);

// True when `relative` is absolute, has a drive prefix or a ".." component,
// taking '/' and '\\' both as separators.
bool relative_path_escapes(std::string_view relative);

// `relative` joined onto the server root, refused when it could leave it.
Result<std::filesystem::path> resolve_under_server_root(const std::filesystem::path& server_root,
                                                        std::string_view relative);
// The same for a file Java is started with (the launch-argument file, the
// server jar), judged also as the system resolves it, links followed as far
// as the path exists: one that resolves outside the server folder, or
// through a link to nothing, is refused the same way.
Result<std::filesystem::path> resolve_launch_file_under_server_root(const std::filesystem::path& server_root,
                                                                    std::string_view relative);

// The stored profile with the roots checked.
Result<ManagedWorldProfile> load_managed_world_profile(const std::filesystem::path& app_folder,
                                                       std::string_view profile_id);

}  // namespace vrl::pregen
