/*
 * Builds simplex noises out of a generator's draws by way of an improved noise, taking over its
 * offsets and permutation.
 */
#include "worldgen_core/noise/simplex_noise.h"

#include <algorithm>

#include "worldgen_core/noise/improved_noise.h"

namespace vrl::wg {

SimplexNoise create_simplex_noise(RandomGenerator& random) {
  // The same draws, in the same order, as an improved noise's.
  const ImprovedNoise drawn = create_improved_noise(random);
  SimplexNoise noise{{}, drawn.x_offset, drawn.y_offset, drawn.z_offset};
  // The source permutation is doubled to 512 bytes; its first 256 suffice, as the simplex hash
  // casts its index to a byte.
  std::copy_n(drawn.permutation.begin(), noise.permutation.size(), noise.permutation.begin());
  return noise;
}

SimplexNoiseHandle create_end_islands_noise(std::int64_t seed) {
  LegacyRandom legacy = legacy_random_from_seed(seed);
  legacy.skip(17292);
  RandomGenerator random(legacy);
  return std::make_shared<const SimplexNoise>(create_simplex_noise(random));
}

}  // namespace vrl::wg
