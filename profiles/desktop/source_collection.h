#pragma once
// The imported source collection: one folder laid out like an instance
// ("mods" for JARs, "datapacks" for ZIPs) that holds the selected sources of
// the profile that was current plus each archive the user added.
//
// A staging that starts afresh builds the whole new collection in a sibling
// folder, reading from the old one while it still exists (the current
// profile or the added archive may lie inside it), and swaps it in only when
// complete; a failure leaves the old collection as it was. Stagings and
// clearing of this process run one at a time.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl::profiles {

inline constexpr std::string_view kImportedSourcesFolderName = "imported-sources";

// Whether two paths name the same place: their canonical forms when both
// resolve, else the paths as given, compared component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies one archive into root/mods (.jar) or root/datapacks (.zip), by way
// of a temporary sibling, so a file of the same name is replaced whole or
// not at all. An archive that already is that file is left alone.
Status stage_source_archive(const std::filesystem::path& root, const std::filesystem::path& archive);

// Returns the root. Without a current profile, or when the current profile
// is not the collection, the collection becomes the current profile's
// selected preview sources (every one when `selected_keys` is empty) plus
// the added archive; when the collection is current, the archive is added.
Result<std::filesystem::path> stage_source_collection(const std::filesystem::path& root,
                                                      const std::optional<std::string>& current_profile_path,
                                                      const std::vector<std::string>& selected_keys,
                                                      const std::filesystem::path& added_archive);

// Deletes the collection; nothing to do when it does not exist.
Status clear_source_collection(const std::filesystem::path& root);

}  // namespace vrl::profiles
