/*
 * Builds a biome source from a dimension's JSON, choosing the builder by the "type" string. Ids
 * read from the JSON are normalised here, before they are stored or put in the climate tree, so
 * sampling can hand them out unchanged. Builders that can fail return the error through Result,
 * while unusable input of other kinds becomes a fixed plains source.
 */
#include "worldgen_core/biome/biome_source.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/json_io.h"
#include "worldgen_core/climate/climate_entries.h"
#include "worldgen_core/density/resource_id.h"

namespace vrl::wg {

namespace {

constexpr std::string_view kPlains = "minecraft:plains";

// Converting an out-of-range double to an integer is undefined in C++, so NaN and both ends are
// handled first. The upper bound is 2^63, one past the largest result, hence the >=.
std::int64_t saturating_to_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

FixedBiomeSource build_fixed(const json::SortedJson& value) {
  const auto biome = value.find("biome");
  if (biome != value.end() && biome->is_string()) {
    return {normalize_resource_id(biome->get_ref<const std::string&>())};
  }
  return {std::string(kPlains)};
}

Result<BiomeSource> build_checkerboard(const json::SortedJson& value) {
  CheckerboardBiomeSource source;
  double scale = 2.0;
  const auto scale_value = value.find("scale");
  if (scale_value != value.end() && scale_value->is_number()) scale = std::floor(scale_value->get<double>());
  // The default scale 2 gives shift 4, cells of 16 quarts. The sum is unsigned so that it may
  // wrap: a scale saturated at 2^63 - 1 leaves 1 in the low 32 bits. Sampling later uses only the
  // low five bits.
  const std::uint64_t shift = static_cast<std::uint64_t>(saturating_to_int64(scale)) + 2u;
  source.shift = static_cast<std::int32_t>(static_cast<std::uint32_t>(shift));

  const auto biomes = value.find("biomes");
  if (biomes != value.end() && biomes->is_string()) {
    source.biomes.push_back(normalize_resource_id(biomes->get_ref<const std::string&>()));
  } else if (biomes != value.end() && biomes->is_array()) {
    for (const json::SortedJson& element : *biomes) {
      // An element that is not a string still takes a slot, which keeps the pattern's period equal
      // to the array's length.
      source.biomes.push_back(normalize_resource_id(element.is_string() ? element.get_ref<const std::string&>() : ""));
    }
  }
  if (source.biomes.empty()) return fail("Cannot create checkerboard biome source without biomes");
  return source;
}

Result<BiomeSource> build_multi_noise(const json::SortedJson& value) {
  // Stands in for a missing "biomes" key, so that case takes the same path through the entry
  // reader and the tree as a list that is present.
  static const json::SortedJson kNoBiomes;
  const auto biomes = value.find("biomes");
  std::vector<ClimateEntry> entries = read_climate_entries(biomes != value.end() ? *biomes : kNoBiomes);
  for (ClimateEntry& entry : entries) entry.biome = normalize_resource_id(entry.biome);
  auto tree = new_climate_rtree(entries);
  if (!tree) return fail(tree.error());
  return MultiNoiseBiomeSource{std::move(*tree)};
}

}  // namespace

Result<BiomeSource> build_biome_source(const json::SortedJson& value) {
  const FixedBiomeSource plains{std::string(kPlains)};
  if (!value.is_object()) return plains;
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return plains;
  std::string_view kind = type->get_ref<const std::string&>();
  constexpr std::string_view kNamespace = "minecraft:";
  // The prefix is optional: "the_end" and "minecraft:the_end" select the same source.
  if (kind.size() >= 10 && kind.starts_with(kNamespace)) kind.remove_prefix(kNamespace.size());
  if (kind == "fixed") return build_fixed(value);
  if (kind == "checkerboard") return build_checkerboard(value);
  if (kind == "multi_noise") return build_multi_noise(value);
  if (kind == "the_end") return EndBiomeSource{};
  return plains;
}

}  // namespace vrl::wg
