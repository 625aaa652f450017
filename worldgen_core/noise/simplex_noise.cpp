#include "worldgen_core/noise/simplex_noise.h"

#include <utility>

namespace vrl::wg {

SimplexNoise create_simplex_noise(RandomGenerator& random) {
  SimplexNoise noise;
  noise.x_offset = random.next_double() * 256.0;
  noise.y_offset = random.next_double() * 256.0;
  noise.z_offset = random.next_double() * 256.0;
  for (int i = 0; i < 256; ++i) noise.permutation[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 256; ++i) {
    const int j = random.next_int(256 - i);
    std::swap(noise.permutation[i], noise.permutation[i + j]);
  }
  return noise;
}

SimplexNoiseHandle create_end_islands_noise(std::int64_t seed) {
  LegacyRandom legacy = legacy_random_from_seed(seed);
  legacy.skip(17292);
  RandomGenerator random(legacy);
  return std::make_shared<const SimplexNoise>(create_simplex_noise(random));
}

}  // namespace vrl::wg
