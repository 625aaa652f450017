/*
 * Pulls the worldgen definitions of one archive into a SourceResourceSet and offers two small
 * lookups over its maps and sources. An entry goes through name classification, an access test, an
 * id check, a budgeted read and a JSON parse before store() files it by kind. A problem with a
 * single entry costs only that entry, while a failed open or a spent budget ends the archive.
 * Sources read into one set overlay each other, so the order of the read calls decides which
 * definition remains.
 */
#include "worldgen_core/sources/source_resources.h"

#include "platform/zip_archive.h"
#include "worldgen_core/sources/entry_path.h"
#include "worldgen_core/sources/json_resource.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::wg {

namespace {

// Value and origin are assigned under the same id in one step, so a definition map and its origin
// map hold the same ids. A duplicate id overwrites both, which keeps the origin true to the value
// that won.
void store(SourceResourceSet& resources, ResourceKind kind, const std::string& id, json::SortedJson value,
           const std::string& key) {
  switch (kind) {
    case ResourceKind::dimension:
      resources.dimensions[id] = std::move(value);
      resources.dimension_origins[id] = key;
      return;
    case ResourceKind::density_function:
      resources.density_functions[id] = std::move(value);
      resources.density_function_origins[id] = key;
      return;
    case ResourceKind::noise:
      resources.noises[id] = std::move(value);
      resources.noise_origins[id] = key;
      return;
    case ResourceKind::noise_settings:
      resources.noise_settings[id] = std::move(value);
      resources.noise_settings_origins[id] = key;
      return;
    case ResourceKind::world_preset:
      return;  // sources contribute no world presets
  }
}

}  // namespace

void read_selected_source_resources(const std::filesystem::path& path, const std::string& key,
                                    SourceResourceSet& resources) {
  auto archive = ZipArchive::open_file(path, resources.budget);
  if (!archive) {
    const char* format = archive.error().file_unreadable ? "Could not open selected preview source {}: {}"
                                                         : "Could not inspect selected preview source {}: {}";
    resources.warnings.push_back(fill_message(format, {path_display_text(path), archive.error().message}));
    return;
  }
  const std::uint64_t count = archive->entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    std::string name = archive->entry_name(index);
    if (ZipArchive::is_directory_name(name)) continue;
    auto entry = classify_entry_name(name, /*with_world_presets=*/false);
    if (!entry) continue;
    // An entry that cannot be opened is passed over without a warning, even if its id would also
    // have been rejected below.
    if (!archive->can_open(index)) continue;
    if (!is_valid_resource_id(entry->id)) {
      resources.warnings.push_back(
          fill_message("Could not read JSON resource {} from {}: {}", {name, key, "invalid resource id " + entry->id}));
      continue;
    }
    auto bytes = archive->read_entry(index);
    // Tested before the entry's own result, so a spent budget gives one warning and ends the loop
    // instead of being reported as a failed read of this entry.
    if (archive->budget_exhausted()) {
      // What was read stays; the rest of this archive is not read.
      resources.warnings.push_back(fill_message("Could not inspect selected preview source {}: {}",
                                                {path_display_text(path), archive->budget_exhausted_text()}));
      return;
    }
    if (!bytes) {
      resources.warnings.push_back(
          fill_message("Could not read JSON resource {} from {}: {}", {name, key, bytes.error()}));
      continue;
    }
    auto value = parse_json_resource(*bytes);
    if (!value) {
      resources.warnings.push_back(
          fill_message("Could not parse JSON resource {} from {}: {}", {name, key, value.error()}));
      continue;
    }
    // Reached only after a successful parse. If an earlier archive gave mymod:shared the value 1.0
    // and this one holds a malformed mymod:shared, the 1.0 and its origin stay.
    store(resources, entry->kind, entry->id, std::move(*value), key);
  }
}

std::optional<std::string> first_candidate_in_map(const std::vector<std::string>& candidates, const ResourceMap& map) {
  for (const auto& candidate : candidates) {
    if (map.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<SourceArchive> filter_selected_sources(const std::vector<SourceArchive>& sources,
                                                   const std::set<std::string>& selected) {
  if (selected.empty()) return sources;
  std::vector<SourceArchive> kept;
  // Walking the sources instead of the set keeps their overlay order. A selected key that matches
  // no source is dropped silently, so the result can be empty.
  for (const auto& source : sources) {
    if (selected.contains(source.key)) kept.push_back(source);
  }
  return kept;
}

}  // namespace vrl::wg
