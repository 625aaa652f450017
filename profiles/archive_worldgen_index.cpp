/*
 * Goes through one archive's entries in index order and sorts each by its name before touching its
 * content. The name decides whether the entry adds an id, has JSON to be read, or is passed over.
 * JSON that is read goes to one of three readers, which fill the archive's own index, its colour
 * modes and a separate colour table. These are merged into the profile's shared maps after the
 * loop, even when a spent budget cut the loop short. A later merge overwrites an earlier one, so
 * the caller's order of archives decides which colours and rules stand.
 */
#include "profiles/archive_worldgen_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "platform/json_io.h"
#include "platform/zip_archive.h"
#include "worldgen_core/sources/entry_path.h"
#include "worldgen_core/sources/json_resource.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"

namespace vrl::profiles {

namespace fs = std::filesystem;
using json::SortedJson;

namespace {

using IdSet = std::set<std::string> ArchiveWorldgenIndex::*;

// The folders under data/<namespace>/worldgen that the catalogue counts.
constexpr std::array<std::pair<std::string_view, IdSet>, 6> kCatalogueFolders{{
    {"biome", &ArchiveWorldgenIndex::biomes},
    {"density_function", &ArchiveWorldgenIndex::density_functions},
    {"noise", &ArchiveWorldgenIndex::noises},
    {"structure", &ArchiveWorldgenIndex::structures},
    {"structure_set", &ArchiveWorldgenIndex::structure_sets},
    {"template_pool", &ArchiveWorldgenIndex::template_pools},
}};

// The merge walks this list. It also holds namespaces and dimensions, which the folder table above
// lacks because classify handles them by other rules. An id set added to the struct must be added
// here too, or its ids stay in the archive's own index and do not reach the profile.
constexpr std::array<IdSet, 8> kAllIdSets{
    &ArchiveWorldgenIndex::namespaces,     &ArchiveWorldgenIndex::dimensions,        &ArchiveWorldgenIndex::structures,
    &ArchiveWorldgenIndex::structure_sets, &ArchiveWorldgenIndex::density_functions, &ArchiveWorldgenIndex::noises,
    &ArchiveWorldgenIndex::biomes,         &ArchiveWorldgenIndex::template_pools,
};

// An exclusive bound: 0xffffff is the largest colour accepted, which is what the six digits of
// color_text can hold.
constexpr std::uint64_t kColorBound = 0x1000000;
// A manifest is a few kilobytes; a larger one is not worth decompressing.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// A manifest that cannot be read, is over the cap or is not UTF-8 gives nothing and adds no
// warning, unlike worldgen JSON.
std::optional<std::string> manifest_text(const ZipArchive& archive, std::uint64_t index) {
  auto text = archive.read_entry(index, kMaxManifestBytes);
  if (!text || !wg::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// Names the reader that the entry's JSON goes to; none means the name alone says enough and the
// content stays unread.
enum class Candidate { none, biome, structure_set, color_table };

// What the entry's name says: the catalogue id it adds (if any) and whether
// its content must be read.
struct EntryMeaning {
  IdSet set = nullptr;  // nullptr: the entry adds nothing to the catalogue
  // Can be empty while set is filled: the path gave no id, yet the namespace is still recorded.
  std::optional<std::string> id;
  // An id that would leave its folder (a ".." or empty piece): the entry is
  // refused, as the stack builder refuses it.
  std::optional<std::string> invalid_id;
  // Filled only together with set, so a colour table adds no namespace.
  std::string namespace_name;
  Candidate candidate = Candidate::none;
};

// Takes the name already split at its slashes. For data/foo/worldgen/biome/hills/green.json, k is
// 6, the folder is "biome", and the id is made from "foo" and the two pieces "hills" and
// "green.json".
EntryMeaning classify(const std::vector<std::string>& s) {
  EntryMeaning meaning;
  const std::size_t k = s.size();
  // The shortest useful names have four pieces, such as data/foo/dimension/x.json. The test also
  // makes s[0] to s[3] valid to index below.
  if (k < 4 || s[0] != "data") return meaning;
  std::span<const std::string> segments(s);
  // Comes before the test for an empty namespace, since the table's own keys name the biomes and
  // s[1] is not used. A file of this name deeper in the tree has more than four pieces and does
  // not match.
  if (k == 4 && s[2] == "worldgen" && s[3] == "biome_colors.json") {
    meaning.candidate = Candidate::color_table;
    return meaning;
  }
  if (s[1].empty()) return meaning;
  if (s[2] == "dimension") {
    meaning.set = &ArchiveWorldgenIndex::dimensions;
    meaning.id = wg::resource_id_from_entry_path(s[1], segments.subspan(3));
  } else if (s[2] == "worldgen" && k >= 5) {
    // With k at least 5, one piece or more is left after the folder. The folder names differ, so
    // at most one row matches and the loop needs no break.
    for (const auto& [folder, set] : kCatalogueFolders) {
      if (s[3] != folder) continue;
      meaning.set = set;
      meaning.id = wg::resource_id_from_entry_path(s[1], segments.subspan(4));
      // Without an id there is no key to file the colours or the rule under, so the content is not
      // asked for.
      if (meaning.id && folder == "biome") meaning.candidate = Candidate::biome;
      if (meaning.id && folder == "structure_set") meaning.candidate = Candidate::structure_set;
    }
  }
  if (meaning.id && !wg::is_valid_resource_id(*meaning.id)) {
    // A fresh value drops the set, candidate and namespace gathered so far, so the refused entry
    // leaves nothing in the index and its content is not read.
    EntryMeaning refused;
    refused.invalid_id = std::move(meaning.id);
    return refused;
  }
  if (meaning.set) meaning.namespace_name = s[1];
  return meaning;
}

// An integer that fits a signed 64-bit value (a float never does).
std::optional<std::int64_t> signed_integer(const SortedJson& value) {
  // The unsigned case has to come first: is_number_integer is true for unsigned values as well,
  // and a number such as 2^63 would then turn negative in the conversion.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The bound itself is refused. So are negative numbers and floats, even a whole one such as 255.0,
// because neither is stored as unsigned.
std::optional<std::uint64_t> unsigned_below(const SortedJson& value, std::uint64_t bound) {
  if (!value.is_number_unsigned()) return std::nullopt;
  auto number = value.get<std::uint64_t>();
  if (number >= bound) return std::nullopt;
  return number;
}

// Fills the digits from the right, four bits at a time, so small values keep their leading zeros:
// 0xff gives "#0000ff". Bits above the lowest 24 would be dropped, so callers bound the value
// first.
std::string color_text(std::uint64_t rgb) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "#000000";
  for (int i = 6; i >= 1; --i) {
    text[static_cast<std::size_t>(i)] = digits[rgb & 15];
    rgb >>= 4;
  }
  return text;
}

// Gives a null pointer both for a missing key and for a value that is not an object, so lookups
// can be chained. A key holding JSON null still gives a pointer, hence the type checks in the
// callers. The pointer is valid as long as the document it points into.
const SortedJson* member(const SortedJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Placement, type, structures, spacing and separation must all be usable or there is no rule, and
// no warning says so. Salt, frequency and the reduction method are more lenient: a malformed one
// falls back and the rule is kept.
std::optional<NativeStructurePlacementRule> placement_rule(const SortedJson& root, const std::string& set_id,
                                                           const std::string& source) {
  const SortedJson* placement = member(root, "placement");
  if (!placement || !placement->is_object()) return std::nullopt;
  const SortedJson* type = member(*placement, "type");
  // A suffix test, so the type matches with or without a namespace: "random_spread" and
  // "minecraft:random_spread" both pass.
  if (!type || !type->is_string() || !type->get_ref<const std::string&>().ends_with("random_spread")) {
    return std::nullopt;
  }
  const SortedJson* structures = member(root, "structures");
  if (!structures || !structures->is_array()) return std::nullopt;
  const SortedJson* spacing_value = member(*placement, "spacing");
  const SortedJson* separation_value = member(*placement, "separation");
  if (!spacing_value || !separation_value) return std::nullopt;
  // The fallbacks 0 and -1 lie outside the accepted ranges, so a malformed number fails the check
  // below without a test of its own. Spacing 32 with separation 8 passes, 8 with 8 does not, and 1
  // with 0 is the smallest pair allowed.
  const std::int64_t spacing = signed_integer(*spacing_value).value_or(0);
  const std::int64_t separation = signed_integer(*separation_value).value_or(-1);
  // Also refuses a value that is not a signed 64-bit integer.
  if (spacing < 1 || separation < 0 || separation >= spacing) return std::nullopt;

  std::string spread_type = "linear";
  // A missing or non-string value means linear, but a string that is neither known word refuses
  // the whole rule.
  if (const SortedJson* spread = member(*placement, "spread_type"); spread && spread->is_string()) {
    const auto& text = spread->get_ref<const std::string&>();
    if (text != "linear" && text != "triangular") return std::nullopt;
    spread_type = text;
  }
  std::int64_t salt = 0;
  // A missing salt, a fraction or a number beyond 64 signed bits counts as 0; a negative salt is
  // kept.
  if (const SortedJson* salt_value = member(*placement, "salt")) salt = signed_integer(*salt_value).value_or(0);
  std::optional<double> frequency;
  // Whole numbers count too: 1 is stored as 1.0. Anything that is not a number leaves the
  // frequency absent.
  if (const SortedJson* value = member(*placement, "frequency"); value && value->is_number()) {
    frequency = value->get<double>();
  }
  std::optional<std::string> method;
  if (const SortedJson* value = member(*placement, "frequency_reduction_method"); value && value->is_string()) {
    // An unknown method name becomes an absent one, and the rule stays.
    method = is_frequency_reduction_method(value->get_ref<const std::string&>());
  }

  // An item is either a plain id or an object with a "structure" id; other items are skipped. The
  // set removes repeats and sorts, so "b", "a" and {"structure": "a"} give a, b.
  std::set<std::string> names;
  for (const auto& item : *structures) {
    if (item.is_string()) {
      names.insert(item.get<std::string>());
    } else if (const SortedJson* name = member(item, "structure"); name && name->is_string()) {
      names.insert(name->get<std::string>());
    }
  }
  if (names.empty()) return std::nullopt;
  return NativeStructurePlacementRule{
      set_id, {names.begin(), names.end()}, spacing, separation, salt, spread_type, frequency, method, source};
}

// The colours are judged one by one, so a malformed one is left out without losing the others. An
// absent colour also leaves in place what an earlier entry for the same biome id stored.
void read_biome_colors(const SortedJson& root, const std::string& biome_id, NativeBiomeColorModes& colors) {
  const SortedJson* effects = member(root, "effects");
  if (!effects || !effects->is_object()) return;
  auto color_of = [&](const char* key) -> std::optional<std::string> {
    const SortedJson* value = member(*effects, key);
    if (!value) return std::nullopt;
    auto rgb = unsigned_below(*value, kColorBound);
    if (!rgb) return std::nullopt;
    return color_text(*rgb);
  };
  auto grass = color_of("grass_color");
  auto foliage = color_of("foliage_color");
  auto water = color_of("water_color");
  if (grass) colors.grass[biome_id] = *grass;
  if (foliage) colors.foliage[biome_id] = *foliage;
  if (water) colors.water[biome_id] = *water;
  // The surface colour is the first one present of grass, foliage and water. A biome with a water
  // colour alone therefore gets that colour as its surface too.
  if (auto surface = grass ? grass : foliage ? foliage : water) colors.surface[biome_id] = *surface;
}

// Each value is either one packed integer or an object with r, g and b. A value in neither form is
// skipped without a warning, and the keys are taken as biome ids just as written.
void read_color_table(const SortedJson& root, ColorMap& table) {
  if (!root.is_object()) return;
  for (const auto& [biome, value] : root.items()) {
    if (auto rgb = unsigned_below(value, kColorBound)) {
      table[biome] = color_text(*rgb);
      continue;
    }
    const SortedJson* r = member(value, "r");
    const SortedJson* g = member(value, "g");
    const SortedJson* b = member(value, "b");
    if (!r || !g || !b) continue;
    auto red = unsigned_below(*r, 256);
    auto green = unsigned_below(*g, 256);
    auto blue = unsigned_below(*b, 256);
    if (!red || !green || !blue) continue;
    // Each part is below 256, so the three cannot overlap: 63, 118 and 228 make 0x3f76e4, written
    // "#3f76e4".
    table[biome] = color_text((*red << 16) | (*green << 8) | *blue);
  }
}

// A path ending in a slash has an empty file name; the whole path is shown then, so that a rule's
// source is not blank.
std::string file_name_or_path(const fs::path& archive) {
  fs::path name = archive.filename();
  return name.empty() ? wg::path_display_text(archive) : wg::path_display_text(name);
}

// Id sets are joined and lose nothing, while colours and placement rules replace what an earlier
// archive stored under the same key.
void merge_into_profile(const ArchiveWorldgenIndex& archive, const NativeBiomeColorModes& archive_colors,
                        const ColorMap& color_table, ArchiveWorldgenIndex& profile_index,
                        NativeBiomeColorModes& profile_colors) {
  for (const auto& [biome, color] : archive_colors.surface) profile_colors.surface[biome] = color;
  for (const auto& [biome, color] : archive_colors.grass) profile_colors.grass[biome] = color;
  for (const auto& [biome, color] : archive_colors.foliage) profile_colors.foliage[biome] = color;
  for (const auto& [biome, color] : archive_colors.water) profile_colors.water[biome] = color;
  // Has to follow the copy of the surface colours: within one archive the table beats the biome
  // definitions, whichever entry was read first. The grass, foliage and water maps are not touched
  // by it.
  for (const auto& [biome, color] : color_table) profile_colors.surface[biome] = color;
  for (IdSet set : kAllIdSets) (profile_index.*set).insert((archive.*set).begin(), (archive.*set).end());
  for (const auto& [set_id, rule] : archive.placement_rules) profile_index.placement_rules[set_id] = rule;
}

}  // namespace

// Gives back an owned copy, so the result can outlive the text that the view points into.
std::optional<std::string> is_frequency_reduction_method(std::optional<std::string_view> method) {
  if (!method) return std::nullopt;
  for (std::string_view known : {"default", "legacy_type_1", "legacy_type_2", "legacy_type_3"}) {
    if (*method == known) return std::string(*method);
  }
  return std::nullopt;
}

// The returned scan holds this archive's data alone. When the archive cannot be opened, the
// function leaves before the merge, so the profile's index and colours stay as they were and only
// a warning is added.
ArchiveScan scan_archive(const fs::path& archive_path, ZipReadBudget& profile_budget,
                         ArchiveWorldgenIndex& profile_index, NativeBiomeColorModes& profile_colors,
                         std::vector<std::string>& warnings) {
  ArchiveScan scan;
  ArchiveWorldgenIndex& index = scan.index;
  const std::string shown_path = wg::path_display_text(archive_path);
  auto archive = ZipArchive::open_file(archive_path, profile_budget);
  if (!archive) {
    const char* pattern =
        archive.error().file_unreadable ? "Could not open archive {}: {}" : "Could not inspect archive {}: {}";
    warnings.push_back(wg::fill_message(pattern, {shown_path, archive.error().message}));
    return scan;
  }
  bool manifest_seen = false;
  const std::string source = file_name_or_path(archive_path);
  NativeBiomeColorModes colors;
  ColorMap color_table;
  const std::uint64_t count = archive->entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string name = archive->entry_name(i);
    if (!manifest_seen && name == kManifestEntryName) {
      // Set before the read, so when the first manifest is unreadable a second entry of the same
      // name does not take its place.
      manifest_seen = true;
      scan.manifest = manifest_text(*archive, i);
      if (archive->budget_exhausted()) break;
      continue;
    }
    if (name.empty() || ZipArchive::is_directory_name(name)) continue;
    EntryMeaning meaning = classify(wg::split_entry_name(name));
    if (meaning.invalid_id) {
      warnings.push_back(wg::fill_message("Could not read worldgen JSON {} from {}: {}",
                                          {name, shown_path, "invalid resource id " + *meaning.invalid_id}));
      continue;
    }
    if (!meaning.set && meaning.candidate == Candidate::none) continue;
    // Entries the reader cannot open at all (encrypted, unknown method) are
    // skipped as if absent; asked only of entries that matter, since the
    // question opens the entry.
    if (!archive->can_open(i)) continue;
    // The id counts by name alone and stays in the index even if the entry's JSON later fails to
    // read or parse.
    if (meaning.set) {
      index.namespaces.insert(meaning.namespace_name);
      if (meaning.id) (index.*meaning.set).insert(*meaning.id);
    }
    if (meaning.candidate == Candidate::none) continue;

    auto bytes = archive->read_entry(i);
    // Tested before the error in bytes, so that a spent budget gives the single warning after the
    // loop and not one more for this entry.
    if (archive->budget_exhausted()) break;
    // Turns bad text into the same kind of failure as a failed read, so one warning below serves
    // both.
    if (bytes && !wg::is_valid_utf8(*bytes)) bytes = fail("stream did not contain valid UTF-8");
    if (!bytes) {
      warnings.push_back(
          wg::fill_message("Could not read worldgen JSON {} from {}: {}", {name, shown_path, bytes.error()}));
      continue;
    }
    auto value = wg::parse_json_resource(*bytes);
    if (!value) {
      warnings.push_back(
          wg::fill_message("Could not parse worldgen JSON {} from {}: {}", {name, shown_path, value.error()}));
      continue;
    }
    switch (meaning.candidate) {
      case Candidate::structure_set:
        // A set without a usable rule keeps its id in the catalogue. If an earlier entry with the
        // same id gave a rule, that rule stays.
        if (auto rule = placement_rule(*value, *meaning.id, source))
          index.placement_rules[*meaning.id] = std::move(*rule);
        break;
      case Candidate::biome:
        read_biome_colors(*value, *meaning.id, colors);
        break;
      case Candidate::color_table:
        read_color_table(*value, color_table);
        break;
      case Candidate::none:
        break;
    }
  }
  if (archive->budget_exhausted()) {
    // What was read stays; the rest of this archive is not read.
    warnings.push_back(
        wg::fill_message("Could not inspect archive {}: {}", {shown_path, archive->budget_exhausted_text()}));
  }
  merge_into_profile(index, colors, color_table, profile_index, profile_colors);
  return scan;
}

}  // namespace vrl::profiles
