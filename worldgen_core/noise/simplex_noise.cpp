#include "worldgen_core/noise/simplex_noise.h"

#include "worldgen_core/noise/improved_noise.h"

namespace vrl::wg {

SimplexNoise create_simplex_noise(RandomGenerator& random) {
  // The same draws, in the same order, as an improved noise's.
  const ImprovedNoise drawn = create_improved_noise(random);
  return {drawn.permutation, drawn.x_offset, drawn.y_offset, drawn.z_offset};
}

SimplexNoiseHandle create_end_islands_noise(std::int64_t seed) {
  LegacyRandom legacy = legacy_random_from_seed(seed);
  legacy.skip(17292);
  RandomGenerator random(legacy);
  return std::make_shared<const SimplexNoise>(create_simplex_noise(random));
}

}  // namespace vrl::wg
