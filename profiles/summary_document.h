#pragma once
// The source-profile summary: what a scan says about one profile, as the
// page and the summary cache read it. Written compactly with every field in
// declaration order; read strictly (every field required, listed keys once,
// exact JSON types), unknown keys skipped.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::profiles {

class RecordReader;

inline constexpr std::string_view kSummarySchema = "veyra-relief-lab-next.source-profile-summary.v1";

enum class NativeSourceProfileKind { directory, file };

struct NativeRuntimeIdentity {
  std::string minecraft_version;
  std::string loader_id;
  std::string loader_version;
  bool operator==(const NativeRuntimeIdentity&) const = default;
};

struct NativeSourceProfileInventoryCounts {
  std::uint64_t mods = 0;
  std::uint64_t datapacks = 0;
  std::uint64_t resourcepacks = 0;
  std::uint64_t configs = 0;
  std::uint64_t namespaces = 0;
  std::uint64_t dimensions = 0;
  std::uint64_t structures = 0;
  std::uint64_t structure_sets = 0;
  std::uint64_t density_functions = 0;
  std::uint64_t noises = 0;
  std::uint64_t biomes = 0;
  std::uint64_t template_pools = 0;
  std::uint64_t preview_sources = 0;
  std::uint64_t warnings = 0;
  bool operator==(const NativeSourceProfileInventoryCounts&) const = default;
};

struct NativeSourceProfilePreviewSource {
  std::string key;
  std::string name;
  std::string kind;
  std::string relative_path;
  std::vector<std::string> namespaces;
  std::vector<std::string> dimensions;
  std::uint64_t worldgen_entries = 0;
  std::uint64_t structure_entries = 0;
  std::vector<std::string> custom_dimensions;
  std::string version;
  std::string content_fingerprint;
  bool operator==(const NativeSourceProfilePreviewSource&) const = default;
};

struct NativeStructurePlacementRule {
  std::string set_id;
  std::vector<std::string> structures;
  std::int64_t spacing = 0;
  std::int64_t separation = 0;
  std::int64_t salt = 0;
  std::string spread_type;
  std::optional<double> frequency;
  std::optional<std::string> frequency_method;
  std::string source;
  bool operator==(const NativeStructurePlacementRule&) const = default;
};

struct NativeSourceProfileWorldgenCatalog {
  std::vector<std::string> structures;
  std::vector<std::string> structure_sets;
  std::vector<std::string> template_pools;
  std::vector<NativeStructurePlacementRule> placement_rules;
  bool operator==(const NativeSourceProfileWorldgenCatalog&) const = default;
};

// Biome id to colour text ("#rrggbb"); iterates in byte order of the id.
using ColorMap = std::map<std::string, std::string>;

struct NativeBiomeColorModes {
  ColorMap surface;
  ColorMap grass;
  ColorMap foliage;
  ColorMap water;
  bool operator==(const NativeBiomeColorModes&) const = default;
};

struct NativeSourceProfileSummary {
  std::string schema{kSummarySchema};
  std::string profile_name;
  std::string source_path;
  NativeSourceProfileKind source_kind = NativeSourceProfileKind::directory;
  std::string fingerprint;
  NativeRuntimeIdentity runtime_identity;
  NativeSourceProfileInventoryCounts inventory;
  std::vector<NativeSourceProfilePreviewSource> preview_sources;
  NativeSourceProfileWorldgenCatalog worldgen;
  ColorMap biome_colors;
  NativeBiomeColorModes biome_color_modes;
  std::vector<std::string> warnings;
  bool operator==(const NativeSourceProfileSummary&) const = default;
};

std::string_view source_kind_text(NativeSourceProfileKind kind);

// The command replies with it and the cache nests it.
json::Json summary_to_json(const NativeSourceProfileSummary& summary);

// Reads a summary from a parsed document; the failure names the broken rule
// and where it was broken.
Result<NativeSourceProfileSummary> read_summary(const RecordReader& reader, const json::SortedJson& value,
                                                const std::string& where);
}  // namespace vrl::profiles
