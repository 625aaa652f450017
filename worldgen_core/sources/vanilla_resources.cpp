/*
 * Turns the archives carried in the program into parsed worldgen resources. A request looks up the
 * version id in a table built at compile time, parses that version's archive on first use,
 * completes its dimensions from the normal world preset and keeps the result for later callers.
 * Expanding a preset reads a second kind of carried archive, the one with the parameter lists, and
 * does so on every call. An unknown id is an error, while trouble inside a version's archive
 * becomes a warning and the rest is still loaded.
 */
#include "worldgen_core/sources/vanilla_resources.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "contract/minecraft_versions.h"
#include "platform/zip_archive.h"
#include "worldgen_core/sources/carried_data.h"
#include "worldgen_core/sources/entry_path.h"
#include "worldgen_core/sources/json_resource.h"
#include "worldgen_core/sources/message_text.h"

namespace vrl::wg {

namespace {

using versions::kMinecraftVersions;

// "internal:" and the version's archive name (1_21_1 is served by the
// archive of 1.21), kept as text with static storage.
struct ArchiveLabel {
  // Holds the prefix and the archive name together. "internal:" takes 9 of the 64 characters,
  // which leaves 55 for the name; a longer one fails to compile, since the labels are built in a
  // constant expression.
  std::array<char, 64> chars{};
  // Number of characters used. The text is read through this length, not up to a terminator.
  std::size_t size = 0;
};

constexpr auto kArchiveLabels = [] {
  constexpr std::string_view prefix = "internal:";
  std::array<ArchiveLabel, kMinecraftVersions.size()> labels{};
  for (std::size_t i = 0; i < kMinecraftVersions.size(); ++i) {
    ArchiveLabel& label = labels[i];
    for (char c : prefix) label.chars[label.size++] = c;
    for (char c : kMinecraftVersions[i].archive) label.chars[label.size++] = c;
  }
  return labels;
}();

// The label views point into kArchiveLabels, so that array must be defined first and keep static
// storage. Rows keep the order of kMinecraftVersions, and the row index also selects the cache
// slot in parsed_vanilla_version.
constexpr auto kVersions = [] {
  std::array<VanillaVersion, kMinecraftVersions.size()> table{};
  for (std::size_t i = 0; i < kMinecraftVersions.size(); ++i) {
    table[i] = {kMinecraftVersions[i].id, std::string_view(kArchiveLabels[i].chars.data(), kArchiveLabels[i].size)};
  }
  return table;
}();

// Picks the map that receives resources of one kind. The caller dereferences the result at once,
// so every kind it can pass needs a case here.
ResourceMap* map_of(VanillaPreviewResources& resources, ResourceKind kind) {
  switch (kind) {
    case ResourceKind::dimension:
      return &resources.dimensions;
    case ResourceKind::density_function:
      return &resources.density_functions;
    case ResourceKind::noise:
      return &resources.noises;
    case ResourceKind::noise_settings:
      return &resources.noise_settings;
    case ResourceKind::world_preset:
      return &resources.world_presets;
  }
  return nullptr;
}

// Strict JSON, then once more without line comments (no other leniency:
// the carried data is the game's own output).
Result<json::SortedJson> parse_carried_json(std::string_view text) {
  auto strict = parse_json_strict(text);
  if (strict) return strict;
  // When both attempts fail, the caller sees the error of this second one.
  return parse_json_strict(strip_line_comments(text));
}

// A plain count that orders no other data, hence the relaxed accesses.
std::atomic<std::uint64_t> archive_reads{0};

// Fills the maps entry by entry. A missing or unreadable archive leaves them empty with one
// warning; a bad entry costs only itself. If two entries yield the same kind and id, the later one
// wins.
void read_carried_archive(const VanillaVersion& version, VanillaPreviewResources& resources) {
  archive_reads.fetch_add(1, std::memory_order_relaxed);
  auto bytes = carried_archive(version.id);
  if (!bytes) {
    resources.warnings.push_back(
        fill_message("Could not inspect {}: {}", {version.label, "the archive is not carried"}));
    return;
  }
  auto archive = ZipArchive::open_memory(*bytes);
  if (!archive) {
    resources.warnings.push_back(fill_message("Could not inspect {}: {}", {version.label, archive.error()}));
    return;
  }
  const std::uint64_t count = archive->entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    std::string name = archive->entry_name(index);
    if (ZipArchive::is_directory_name(name)) continue;
    auto entry = classify_entry_name(name, /*with_world_presets=*/true);
    // Names that match no resource kind and entries that cannot be opened are passed over without
    // a warning. Only a failure while reading or parsing is reported.
    if (!entry || !archive->can_open(index)) continue;
    auto content = archive->read_entry(index);
    if (!content) {
      resources.warnings.push_back(
          fill_message("Could not read JSON resource {} from {}: {}", {name, version.label, content.error()}));
      continue;
    }
    auto value = parse_carried_json(*content);
    if (!value) {
      resources.warnings.push_back(
          fill_message("Could not parse JSON resource {} from {}: {}", {name, version.label, value.error()}));
      continue;
    }
    (*map_of(resources, entry->kind))[entry->id] = std::move(*value);
  }
}

// The dimensions of the normal world preset, added where no dimension file
// defined them, with their named biome presets expanded.
void complete_dimensions(std::string_view version_id, VanillaPreviewResources& resources) {
  auto preset = resources.world_presets.find("minecraft:normal");
  if (preset == resources.world_presets.end() || !preset->second.is_object()) return;
  auto dimensions = preset->second.find("dimensions");
  if (dimensions == preset->second.end() || !dimensions->is_object()) return;
  for (auto it = dimensions->begin(); it != dimensions->end(); ++it) {
    // Works on a copy, so that world_presets keeps the preset as the archive had it, without the
    // expanded list.
    json::SortedJson copy = it.value();
    if (copy.is_object()) {
      auto generator = copy.find("generator");
      if (generator != copy.end() && generator->is_object()) {
        auto biome_source = generator->find("biome_source");
        if (biome_source != generator->end()) expand_multi_noise_preset(version_id, *biome_source);
      }
    }
    // try_emplace leaves an existing dimension alone, so a dimension file takes precedence over
    // the preset.
    resources.dimensions.try_emplace(it.key(), std::move(copy));
  }
}

VanillaPreviewResources read_vanilla_version(const VanillaVersion& version) {
  VanillaPreviewResources resources;
  // The archive must be read first: the next step looks up the preset in world_presets and must
  // see the dimensions that files have defined.
  read_carried_archive(version, resources);
  complete_dimensions(version.id, resources);
  return resources;
}

// The parse of each version, made by the first caller that needs it; the
// carried bytes never change, so it stays valid for the whole process.
std::shared_ptr<const VanillaPreviewResources> parsed_vanilla_version(std::size_t index) {
  // One flag per version, so callers of the same version wait for a single parse while other
  // versions proceed independently. If the parse throws, the flag stays unset and the next caller
  // tries again.
  static std::array<std::once_flag, kVersions.size()> once;
  static std::array<std::shared_ptr<const VanillaPreviewResources>, kVersions.size()> parsed;
  std::call_once(once[index], [index] {
    parsed[index] = std::make_shared<const VanillaPreviewResources>(read_vanilla_version(kVersions[index]));
  });
  return parsed[index];
}

}  // namespace

std::span<const VanillaVersion> vanilla_version_table() { return kVersions; }

Result<std::shared_ptr<const VanillaPreviewResources>> shared_vanilla_preview_resources(std::string_view version_id) {
  for (std::size_t index = 0; index < kVersions.size(); ++index) {
    if (kVersions[index].id == version_id) return parsed_vanilla_version(index);
  }
  return fail(fill_message("Unsupported Minecraft version '{}'.", {version_id}));
}

Result<VanillaPreviewResources> resolve_vanilla_preview_resources(std::string_view version_id) {
  auto shared = shared_vanilla_preview_resources(version_id);
  if (!shared) return fail(shared.error());
  // Copies every map, so changes made by the caller never reach the shared object.
  return **shared;
}

// Declared for the tests only (tests/carried_archive_reads.h).
std::uint64_t carried_version_archive_reads() { return archive_reads.load(std::memory_order_relaxed); }

std::optional<std::string_view> parameter_list_for_preset(std::string_view version_id, std::string_view preset) {
  if (preset == "minecraft:nether") return "nether_list";
  // A prefix test, so "minecraft:overworld_update_1_20" takes an overworld list as well. The
  // version then decides which one.
  if (!preset.starts_with("minecraft:overworld")) return std::nullopt;
  if (version_id == "1_19") return "overworld_list_1_19";
  if (version_id == "1_21_4") return "overworld_list_1_21_4";
  if (version_id == "1_21_5" || version_id == "1_21_8" || version_id == "1_21_10" || version_id == "1_21_11") {
    return "overworld_list_1_21_5";
  }
  // Also reached by versions not named above, such as 1_20, 1_21_3 or an unknown 9_99. A version
  // with a list of its own needs a line before this one.
  return "overworld_list_base";
}

// Opens the archive and searches its names on each call; nothing is cached. The text is returned
// as an own string and does not depend on the archive.
Result<std::string> carried_parameter_list_text(std::string_view list_name) {
  auto bytes = carried_archive("parameter_lists");
  if (!bytes) return fail("the parameter lists are not carried");
  auto archive = ZipArchive::open_memory(*bytes);
  if (!archive) return fail(archive.error());
  const std::string wanted = std::string(list_name) + ".json";
  for (std::uint64_t index = 0; index < archive->entry_count(); ++index) {
    if (archive->entry_name(index) == wanted) return archive->read_entry(index);
  }
  return fail("no carried parameter list " + wanted);
}

// Adds the list beside "preset", which stays. Whenever a check, the lookup or the parse fails, the
// value is left untouched and no error is given. A second call changes nothing, because "biomes"
// is then present.
void expand_multi_noise_preset(std::string_view version_id, json::SortedJson& biome_source) {
  if (!biome_source.is_object() || biome_source.contains("biomes")) return;
  auto type = biome_source.find("type");
  auto preset = biome_source.find("preset");
  // The string check must come before get_ref, which throws on a value of another type.
  if (type == biome_source.end() || !type->is_string() ||
      type->get_ref<const std::string&>() != "minecraft:multi_noise") {
    return;
  }
  if (preset == biome_source.end() || !preset->is_string()) return;
  auto list_name = parameter_list_for_preset(version_id, preset->get_ref<const std::string&>());
  if (!list_name) return;
  auto text = carried_parameter_list_text(*list_name);
  if (!text) return;
  auto list = parse_json_strict(*text);
  if (!list) return;
  biome_source["biomes"] = std::move(*list);
}

}  // namespace vrl::wg
