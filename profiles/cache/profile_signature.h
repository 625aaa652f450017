#pragma once
// A cheap picture of the files a profile's summary depends on: metadata and a
// file-identity token per mod and datapack archive, a digest of the launcher
// pack file, counts of the resource pack and config folders. No archive is
// opened.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "profiles/cache/cache_document.h"

namespace vrl::profiles {

// Fails only with "Profile path does not exist: {}".
Result<ProfileSignature> build_profile_signature(const std::filesystem::path& path);

// Nothing when the file's metadata cannot be read. The token is
// "sha256:{hex}" of the content for role "runtime", else
// "linux:{dev}:{ino}:{birth ns}:{change ns}" from statx.
std::optional<ProfileFileStamp> stamp_profile_file(std::string_view role, const std::filesystem::path& path);

void stamp_profile_folder_files(std::vector<ProfileFileStamp>& stamps, std::string_view role,
                                const std::filesystem::path& folder, const std::vector<std::string>& extensions);

// The path as text with every backslash turned into a forward slash.
std::string normalize_path_separators(const std::filesystem::path& path);

}  // namespace vrl::profiles
