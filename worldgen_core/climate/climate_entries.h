#pragma once
// Reading lists of biome entries: the "biomes" array of a multi-noise
// biome source and the carried parameter lists, which share one form
// ({"parameters": {...}, "biome": id} per element).
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/climate/climate_rtree.h"

namespace vrl::wg {

// Forgiving: a non-array gives no entries; an element that is not an
// object counts as an empty one; a missing or non-text "biome" gives
// "minecraft:plains". Ids are kept as written.
std::vector<ClimateEntry> read_climate_entries(const json::SortedJson& biomes);

// The JSON text of a parameter list (an array of entries). Fails only
// when the text does not parse or is not an array.
Result<std::vector<ClimateEntry>> parse_climate_parameter_list(std::string_view text);

}  // namespace vrl::wg
