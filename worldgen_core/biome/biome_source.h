#pragma once
// Biome sources: which biome lies at a quart position. Four kinds: one
// fixed biome, a checkerboard, the multi-noise search over climate, and
// the End's rings of island biomes.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/climate/climate_rtree.h"

namespace vrl::wg {

struct FixedBiomeSource {
  std::string biome;
};

struct CheckerboardBiomeSource {
  std::vector<std::string> biomes;  // never empty
  std::int32_t shift = 4;
};

struct MultiNoiseBiomeSource {
  RTree tree;
};

struct EndBiomeSource {};

using BiomeSource = std::variant<FixedBiomeSource, CheckerboardBiomeSource, MultiNoiseBiomeSource, EndBiomeSource>;

// Anything unusable falls back to the fixed "minecraft:plains"; only an
// empty checkerboard or an empty multi-noise list fail.
Result<BiomeSource> build_biome_source(const json::SortedJson& value);

}  // namespace vrl::wg
