#pragma once
// The position rules of the checkerboard and End sources, apart from the
// climate evaluation they may need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "worldgen_core/biome/biome_source.h"

namespace vrl::wg {

const std::string& checkerboard_biome(const CheckerboardBiomeSource& source, std::int32_t qx, std::int32_t qz);

// Where the End source reads erosion: the block position at the centre of
// the position's chunk pair, or nothing on the central island.
struct EndErosionProbe {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
};
std::optional<EndErosionProbe> end_erosion_probe(std::int32_t qx, std::int32_t qy, std::int32_t qz);

inline constexpr std::string_view kTheEnd = "minecraft:the_end";
// The outer End biome for the erosion read at the probe. NaN fails every
// comparison, so it lands on the barrens as in the game.
std::string_view end_biome_for_erosion(double erosion);

}  // namespace vrl::wg
