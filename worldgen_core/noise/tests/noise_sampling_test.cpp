// Sampling rules that the reference values rarely reach: the y adjustment
// of the blended noise's octaves, simplex at the origin, and the End
// islands' truncating cell arithmetic near the centre.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "worldgen_core/noise/end_islands.h"
#include "worldgen_core/noise/improved_noise.h"
#include "worldgen_core/noise/simplex_noise.h"

namespace vrl::wg {
namespace {

ImprovedNoise noise_without_offsets() {
  RandomGenerator random = xoroshiro_from_seed(21);
  ImprovedNoise noise = create_improved_noise(random);
  noise.x_offset = noise.y_offset = noise.z_offset = 0.0;
  return noise;
}

TEST(ImprovedNoise, YScaleZeroMakesNoAdjustment) {
  const ImprovedNoise noise = noise_without_offsets();
  for (const double y : {0.25, 0.75, 3.9}) {
    EXPECT_EQ(improved_noise_sample(noise, 1.25, y, 2.75, 0.0, 5.0), improved_noise_sample(noise, 1.25, y, 2.75)) << y;
  }
}

// With y scale 1 and no y maximum the gradients see fy - 1 once fy reaches
// 1 minus the single-precision 1e-7 (1.0000000116860974e-7); the fade still
// sees fy.
TEST(ImprovedNoise, YAdjustmentUsesTheSinglePrecisionEpsilon) {
  const ImprovedNoise noise = noise_without_offsets();
  struct Case {
    double y;
    bool adjusted;
  };
  for (const Case c :
       {Case{0.5, false}, Case{1.0 - 2e-7, false}, Case{1.0 - 1.00000001e-7, true}, Case{1.0 - 5e-8, true}}) {
    const double adjusted_y = c.adjusted ? c.y - 1.0 : c.y;
    const double expected = improved_noise_detail::sample_cell(noise, 1, 0, 2, 0.25, adjusted_y, 0.75, c.y);
    EXPECT_EQ(improved_noise_sample(noise, 1.25, c.y, 2.75, 1.0, -1.0), expected) << c.y;
  }
}

TEST(ImprovedNoise, YMaximumCapsTheAdjustedFraction) {
  const ImprovedNoise noise = noise_without_offsets();
  // y max 0.25 below fy 0.9: t = 0.25, floor(0.25 / 0.2 + eps) * 0.2 = 0.2.
  const double expected = improved_noise_detail::sample_cell(noise, 1, 0, 2, 0.25, 0.9 - 0.2, 0.75, 0.9);
  EXPECT_EQ(improved_noise_sample(noise, 1.25, 0.9, 2.75, 0.2, 0.25), expected);
}

TEST(SimplexNoise, OriginIsZero) {
  const SimplexNoiseHandle noise = create_end_islands_noise(0);
  EXPECT_EQ(simplex_noise_2d(*noise, 0.0, 0.0), 0.0);
}

TEST(SimplexNoise, EndIslandsSeedZeroSkipsFromScrambledSeed) {
  LegacyRandom legacy = legacy_random_from_seed(0);
  ASSERT_EQ(legacy.state(), 0x5DEECE66DULL);
  legacy.skip(17292);
  RandomGenerator random(legacy);
  const SimplexNoise expected = create_simplex_noise(random);
  EXPECT_EQ(create_end_islands_noise(0)->permutation, expected.permutation);
}

// Near the centre no small island qualifies, so the height is the main
// island's falloff 100 - 8·distance, capped at 80, over truncated cells.
TEST(EndIslands, MainIslandFalloffOverTruncatedCells) {
  const SimplexNoiseHandle noise = create_end_islands_noise(1234);
  struct Case {
    std::int32_t block_x, block_z;
    float height;
  };
  for (const Case c : {
           Case{0, 0, 80.0f}, Case{-7, -7, 80.0f},  // cell 0, not -1
           Case{-25, 0, 76.0f},                     // cell -3 (truncated), not -4
           Case{24, 32, 60.0f},                     // cell (3, 4): distance 5
           Case{-31, 39, 60.0f},                    // cell (-3, 4)
       }) {
    EXPECT_EQ(end_islands_value(*noise, c.block_x, c.block_z), (static_cast<double>(c.height) - 8.0) / 128.0)
        << c.block_x << "," << c.block_z;
  }
}

}  // namespace
}  // namespace vrl::wg
