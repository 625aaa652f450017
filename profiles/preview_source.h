#pragma once
// One selectable worldgen source of a profile: a mod JAR or datapack ZIP,
// named by its kind and path below the profile, with its version and the
// MD5 of its bytes.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/archive_worldgen_index.h"
#include "profiles/summary_document.h"

namespace vrl::profiles {

inline constexpr std::string_view kModJarKind = "mod_jar";
inline constexpr std::string_view kDatapackZipKind = "datapack_zip";

// Never fails: an unreadable manifest leaves the file-stem version, an
// unreadable file gives "md5:unavailable" and one warning.
NativeSourceProfilePreviewSource preview_source_from_scan(const std::filesystem::path& base_folder,
                                                          const std::filesystem::path& archive, std::string_view kind,
                                                          ArchiveScan scan, std::vector<std::string>& warnings);

// The ids other than the three vanilla dimensions, in their order.
std::vector<std::string> collect_custom_dimensions(const std::vector<std::string>& dimension_ids);

// The first non-empty "Implementation-Version:" value of a manifest's lines.
std::optional<std::string> manifest_implementation_version(std::string_view manifest);

}  // namespace vrl::profiles
