// The blended noise's span bounds hold every sample of their span, for the
// shapes the game's settings use and odd ones, near the origin and far out;
// and they are tight enough to help just above a surface.
#include "worldgen_core/density/blended_noise_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

struct Shape {
  double xz_scale, y_scale, xz_factor, y_factor, smear;
};

TEST(BlendedNoiseSpan, HoldsEverySampleOfTheSpan) {
  const Shape shapes[] = {
      {0.25, 0.125, 80, 160, 8},  // overworld
      {0.25, 0.375, 80, 60, 8},   // nether
      {0.25, 0.25, 80, 160, 4},   // end
      {1, 1, 80, 160, 0},         // no smear
      {1, 1, 80, 160, 0.001},     // a tiny smear
      {2, 0.01, 10, 3, 30},       // a wide smear and small factors
  };
  const double columns[][2] = {{0, 0}, {12, -40}, {-3001.5, 777.25}, {65536, -131072}, {213000, 213004}};
  const double spans[][2] = {{-64, -56}, {40, 56}, {61.5, 96}, {96, 160}, {-8, 24}, {200, 319}};
  for (const Shape& s : shapes) {
    for (const std::int64_t seed : {std::int64_t{1234567}, std::int64_t{-8}}) {
      RandomGenerator random = derive_positional_factory(seed, false).from_hash_of("minecraft:terrain");
      const BlendedNoise noise = create_blended_noise(random, s.xz_scale, s.y_scale, s.xz_factor, s.y_factor, s.smear);
      int tight = 0, asked = 0;
      for (const auto& c : columns) {
        for (const auto& span : spans) {
          SCOPED_TRACE(::testing::Message()
                       << "shape y " << s.y_scale << " smear " << s.smear << " seed " << seed << " at " << c[0] << ", "
                       << c[1] << " span " << span[0] << ".." << span[1]);
          BlendedSpan bound;
          if (!blended_noise_span(noise, c[0], c[1], span[0], span[1], bound)) continue;
          ++asked;
          for (double y = span[0]; y <= span[1]; y += 0.25) {
            const double v = blended_noise_sample(noise, c[0], y, c[1]);
            ASSERT_GE(v, bound.lo) << "y " << y;
            ASSERT_LE(v, bound.hi) << "y " << y;
          }
          // The octave sums' magnitude alone allows about -2 to 2.
          if (bound.hi - bound.lo < 1.5) ++tight;
        }
      }
      // Every shape with a smear step of a block or more is bounded far
      // tighter than that on most of its spans.
      if (s.smear >= 1.0) {
        EXPECT_GT(3 * tight, 2 * asked) << "smear " << s.smear;
      }
    }
  }
}

}  // namespace
}  // namespace vrl::wg
