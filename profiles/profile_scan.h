#pragma once
// Turns one source profile (an instance or modpack folder, a mods folder, the
// imported collection, or a single mod JAR or datapack ZIP) into its summary.
// Only reads, keeps nothing between calls; every problem after the path
// check becomes a warning or a default.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "profiles/summary_document.h"

namespace vrl::profiles {

// Fails only with "Profile path does not exist: {}".
Result<NativeSourceProfileSummary> build_source_profile_summary(std::string_view profile_path);

// Regular files directly in the folder (links followed); 0 when unreadable.
std::uint64_t count_folder_files(const std::filesystem::path& folder);

}  // namespace vrl::profiles
