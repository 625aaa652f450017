/*
 * Turns a parsed JSON tree back into a source-profile summary, one small reader function per
 * nested record. read_summary opens the outer record and hands each child to its function through
 * nested_record or the record's own list reading. Every step returns a Result, and the first
 * failure ends the whole read, so the order of the reads decides which of several faults is
 * reported. Keys and struct members are paired either in small tables of member pointers or by the
 * position of values in an aggregate, and those pairings must follow the contract's types.
 */
#include "profiles/summary_document.h"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/json_io.h"
#include "profiles/record_reader.h"

namespace vrl::profiles {

namespace {

// The inventory's counts in their document order.
using CountMember = std::uint64_t NativeSourceProfileInventoryCounts::*;
// A new count in the contract needs a row here and a larger size: the loop in
// read_inventory_record sees just these rows. Raising the size without adding the row would leave
// an empty key with a null member pointer, while too many rows do not compile.
constexpr std::array<std::pair<std::string_view, CountMember>, 14> kInventoryCounts{{
    {"mods", &NativeSourceProfileInventoryCounts::mods},
    {"datapacks", &NativeSourceProfileInventoryCounts::datapacks},
    {"resourcepacks", &NativeSourceProfileInventoryCounts::resourcepacks},
    {"configs", &NativeSourceProfileInventoryCounts::configs},
    {"namespaces", &NativeSourceProfileInventoryCounts::namespaces},
    {"dimensions", &NativeSourceProfileInventoryCounts::dimensions},
    {"structures", &NativeSourceProfileInventoryCounts::structures},
    {"structureSets", &NativeSourceProfileInventoryCounts::structure_sets},
    {"densityFunctions", &NativeSourceProfileInventoryCounts::density_functions},
    {"noises", &NativeSourceProfileInventoryCounts::noises},
    {"biomes", &NativeSourceProfileInventoryCounts::biomes},
    {"templatePools", &NativeSourceProfileInventoryCounts::template_pools},
    {"previewSources", &NativeSourceProfileInventoryCounts::preview_sources},
    {"warnings", &NativeSourceProfileInventoryCounts::warnings},
}};

// The four colour modes in their document order.
using ColorMember = ColorMap NativeBiomeColorModes::*;
// Each key leads to the map it fills. The size must match the rows here too, since a spare element
// would have an empty key and a null member pointer.
constexpr std::array<std::pair<std::string_view, ColorMember>, 4> kColorModes{{
    {"surface", &NativeBiomeColorModes::surface},
    {"grass", &NativeBiomeColorModes::grass},
    {"foliage", &NativeBiomeColorModes::foliage},
    {"water", &NativeBiomeColorModes::water},
}};

// The three texts are taken as they are; no version format is checked here. The result is built by
// position, so the order of the values must follow the declaration of NativeRuntimeIdentity.
Result<NativeRuntimeIdentity> read_runtime_identity_record(const Record& record) {
  NativeRuntimeIdentity identity;
  auto version = record.required<std::string>("minecraftVersion");
  if (!version) return fail(version.error());
  auto loader = record.required<std::string>("loaderId");
  if (!loader) return fail(loader.error());
  auto loader_version = record.required<std::string>("loaderVersion");
  if (!loader_version) return fail(loader_version.error());
  return NativeRuntimeIdentity{std::move(*version), std::move(*loader), std::move(*loader_version)};
}

// Walks the table, so the row ("structureSets", structure_sets) makes the number under that key
// land in counts.structure_sets. A count that is absent stops the read instead of passing as 0.
Result<NativeSourceProfileInventoryCounts> read_inventory_record(const Record& record) {
  NativeSourceProfileInventoryCounts counts;
  for (const auto& [key, member] : kInventoryCounts) {
    auto count = record.required<std::uint64_t>(key);
    if (!count) return fail(count.error());
    counts.*member = *count;
  }
  return counts;
}

// The six texts go through a local table and straight into source; the lists and numbers are held
// in locals until the last of them has been read. An early return drops the partly filled source,
// so a caller sees a complete entry or a failure.
Result<NativeSourceProfilePreviewSource> read_preview_source(const Record& record) {
  NativeSourceProfilePreviewSource source;
  struct TextField {
    std::string_view key;
    std::string NativeSourceProfilePreviewSource::*member;
  };
  // The braced list lives until the loop ends, so binding references to its elements is sound.
  for (const auto& [key, member] :
       {TextField{"key", &NativeSourceProfilePreviewSource::key},
        TextField{"name", &NativeSourceProfilePreviewSource::name},
        TextField{"kind", &NativeSourceProfilePreviewSource::kind},
        TextField{"relativePath", &NativeSourceProfilePreviewSource::relative_path},
        TextField{"version", &NativeSourceProfilePreviewSource::version},
        TextField{"contentFingerprint", &NativeSourceProfilePreviewSource::content_fingerprint}}) {
    auto text = record.required<std::string>(key);
    if (!text) return fail(text.error());
    source.*member = std::move(*text);
  }
  auto namespaces = record.required<std::vector<std::string>>("namespaces");
  if (!namespaces) return fail(namespaces.error());
  auto dimensions = record.required<std::vector<std::string>>("dimensions");
  if (!dimensions) return fail(dimensions.error());
  auto worldgen = record.required<std::uint64_t>("worldgenEntries");
  if (!worldgen) return fail(worldgen.error());
  auto structure = record.required<std::uint64_t>("structureEntries");
  if (!structure) return fail(structure.error());
  auto custom = record.required<std::vector<std::string>>("customDimensions");
  if (!custom) return fail(custom.error());
  source.namespaces = std::move(*namespaces);
  source.dimensions = std::move(*dimensions);
  source.worldgen_entries = *worldgen;
  source.structure_entries = *structure;
  source.custom_dimensions = std::move(*custom);
  return source;
}

// Reads one placement rule; read_catalog_record passes this function to the record's list reading,
// so its signature must stay as that call expects.
Result<NativeStructurePlacementRule> read_rule(const Record& record) {
  auto set_id = record.required<std::string>("setId");
  if (!set_id) return fail(set_id.error());
  auto structures = record.required<std::vector<std::string>>("structures");
  if (!structures) return fail(structures.error());
  auto spacing = record.required<std::int64_t>("spacing");
  if (!spacing) return fail(spacing.error());
  auto separation = record.required<std::int64_t>("separation");
  if (!separation) return fail(separation.error());
  auto salt = record.required<std::int64_t>("salt");
  if (!salt) return fail(salt.error());
  auto spread = record.required<std::string>("spreadType");
  if (!spread) return fail(spread.error());
  // Two layers come back: the outer Result fails when the key is present but unfit, and the inner
  // optional is empty when the key is absent. The single dereference below therefore passes on the
  // optional itself, not a number.
  auto frequency = record.optional<double>("frequency");
  if (!frequency) return fail(frequency.error());
  auto method = record.optional<std::string>("frequencyMethod");
  if (!method) return fail(method.error());
  auto source = record.required<std::string>("source");
  if (!source) return fail(source.error());
  // Filled by position. Spacing, separation and salt share one type, so exchanging two of them
  // would still compile and silently give a wrong rule.
  return NativeStructurePlacementRule{
      std::move(*set_id), std::move(*structures), *spacing,          *separation, *salt, std::move(*spread),
      *frequency,         std::move(*method),     std::move(*source)};
}

Result<NativeSourceProfileWorldgenCatalog> read_catalog_record(const Record& record) {
  NativeSourceProfileWorldgenCatalog catalog;
  auto structures = record.required<std::vector<std::string>>("structures");
  if (!structures) return fail(structures.error());
  auto sets = record.required<std::vector<std::string>>("structureSets");
  if (!sets) return fail(sets.error());
  auto pools = record.required<std::vector<std::string>>("templatePools");
  if (!pools) return fail(pools.error());
  // One entry that read_rule refuses fails the whole catalogue; no rule is skipped.
  auto rules = record.records<NativeStructurePlacementRule>("placementRules", read_rule);
  if (!rules) return fail(rules.error());
  return NativeSourceProfileWorldgenCatalog{std::move(*structures), std::move(*sets), std::move(*pools),
                                            std::move(*rules)};
}

// All four keys must be present, so a mode without colours still needs its key in the document.
Result<NativeBiomeColorModes> read_color_modes_record(const Record& record) {
  NativeBiomeColorModes modes;
  for (const auto& [key, member] : kColorModes) {
    auto colors = record.required<ColorMap>(key);
    if (!colors) return fail(colors.error());
    modes.*member = std::move(*colors);
  }
  return modes;
}

// A field that is itself a record, read by `read`.
template <typename T, typename Read>
Result<T> nested_record(const Record& parent, std::string_view key, Read read) {
  // When the key is absent or holds no object, the failure comes from here and read is not called,
  // so the reader functions can rely on an open record.
  auto record = parent.record(key);
  if (!record) return fail(record.error());
  return read(*record);
}

}  // namespace

// The text in where begins the place of a failure: with "summary", a bad count is reported at a
// place such as "summary.inventory.mods". The value must come from the same document as the
// repeated keys the reader was given, as those notes belong to one parse.
Result<NativeSourceProfileSummary> read_summary(const RecordReader& reader, const json::SortedJson& value,
                                                const std::string& where) {
  auto record = reader.record(value, where);
  if (!record) return fail(record.error());
  NativeSourceProfileSummary summary;
  // Read as plain text; this function does not compare it with kSummarySchema.
  auto schema = record->required<std::string>("schema");
  if (!schema) return fail(schema.error());
  auto name = record->required<std::string>("profileName");
  if (!name) return fail(name.error());
  auto path = record->required<std::string>("sourcePath");
  if (!path) return fail(path.error());
  auto kind = record->required<std::string>("sourceKind");
  if (!kind) return fail(kind.error());
  // The match is exact, so "Directory" is refused. The type is already known to be right at this
  // point, so the failure is worded here, with place_of supplying the location.
  if (*kind == "directory") {
    summary.source_kind = NativeSourceProfileKind::directory;
  } else if (*kind == "file") {
    summary.source_kind = NativeSourceProfileKind::file;
  } else {
    return fail(record->place_of("sourceKind") + ": expected \"directory\" or \"file\"");
  }
  auto fingerprint = record->required<std::string>("fingerprint");
  if (!fingerprint) return fail(fingerprint.error());
  auto identity = nested_record<NativeRuntimeIdentity>(*record, "runtimeIdentity", read_runtime_identity_record);
  if (!identity) return fail(identity.error());
  auto inventory = nested_record<NativeSourceProfileInventoryCounts>(*record, "inventory", read_inventory_record);
  if (!inventory) return fail(inventory.error());
  // Entries keep the order of the array, and the first one refused by read_preview_source ends the
  // read.
  auto sources = record->records<NativeSourceProfilePreviewSource>("previewSources", read_preview_source);
  if (!sources) return fail(sources.error());
  auto catalog = nested_record<NativeSourceProfileWorldgenCatalog>(*record, "worldgen", read_catalog_record);
  if (!catalog) return fail(catalog.error());
  auto colors = record->required<ColorMap>("biomeColors");
  if (!colors) return fail(colors.error());
  auto modes = nested_record<NativeBiomeColorModes>(*record, "biomeColorModes", read_color_modes_record);
  if (!modes) return fail(modes.error());
  auto warnings = record->required<std::vector<std::string>>("warnings");
  if (!warnings) return fail(warnings.error());

  // The fields are moved out of their results only now that none can fail any more. The inventory
  // is copied because it holds plain counts, and source_kind was already set when its text was
  // matched.
  summary.schema = std::move(*schema);
  summary.profile_name = std::move(*name);
  summary.source_path = std::move(*path);
  summary.fingerprint = std::move(*fingerprint);
  summary.runtime_identity = std::move(*identity);
  summary.inventory = *inventory;
  summary.preview_sources = std::move(*sources);
  summary.worldgen = std::move(*catalog);
  summary.biome_colors = std::move(*colors);
  summary.biome_color_modes = std::move(*modes);
  summary.warnings = std::move(*warnings);
  return summary;
}

}  // namespace vrl::profiles
