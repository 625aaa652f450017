#pragma once
// The End's island field: a falloff around the main island plus small
// islands placed where the simplex noise is very low, all in single
// precision as the game computes it.
#include <cstdint>

#include "worldgen_core/noise/simplex_noise.h"

namespace vrl::wg {

// The height at a cell (block coordinate / 8, truncating), in [-100, 80]
// or NaN.
float end_islands_height(const SimplexNoise& noise, std::int32_t cell_x, std::int32_t cell_z);

// The "end_islands" value at a block: (height - 8) / 128.
inline double end_islands_value(const SimplexNoise& noise, std::int32_t block_x, std::int32_t block_z) {
  return (static_cast<double>(end_islands_height(noise, block_x / 8, block_z / 8)) - 8.0) / 128.0;
}

}  // namespace vrl::wg
