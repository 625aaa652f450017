#include "worldgen_core/noise/improved_noise.h"

#include <algorithm>
#include <utility>

namespace vrl::wg {

ImprovedNoise create_improved_noise(RandomGenerator& random) {
  ImprovedNoise noise;
  noise.x_offset = random.next_double() * 256.0;
  noise.y_offset = random.next_double() * 256.0;
  noise.z_offset = random.next_double() * 256.0;
  for (int i = 0; i < 256; ++i) noise.permutation[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 256; ++i) {
    // The last draw has bound 1 and gives 0, but the game still draws it.
    const int j = random.next_int(256 - i);
    std::swap(noise.permutation[i], noise.permutation[i + j]);
  }
  std::copy_n(noise.permutation.begin(), 256, noise.permutation.begin() + 256);
  return noise;
}

}  // namespace vrl::wg
