#pragma once
// Two-dimensional simplex noise over the shared gradient table; its one use
// is the End islands.
#include <array>
#include <cstdint>
#include <memory>

#include "worldgen_core/noise/gradient_table.h"
#include "worldgen_core/random/java_math.h"
#include "worldgen_core/random/random_generator.h"

namespace vrl::wg {

struct SimplexNoise {
  std::array<std::uint8_t, 256> permutation;
  double x_offset;  // drawn at creation; the 2D sample does not use them
  double y_offset;
  double z_offset;
};

using SimplexNoiseHandle = std::shared_ptr<const SimplexNoise>;

// Draws three doubles and 256 bounded ints.
SimplexNoise create_simplex_noise(RandomGenerator& random);

// LegacyRandom of the seed, 17292 steps skipped, then a simplex noise.
SimplexNoiseHandle create_end_islands_noise(std::int64_t seed);

namespace simplex_detail {

inline constexpr double kSkewFactor = 0.3660254037844386;     // (sqrt(3) - 1) / 2
inline constexpr double kUnskewFactor = 0.21132486540518713;  // (3 - sqrt(3)) / 6

inline int hash(const SimplexNoise& noise, std::int32_t value) {
  return noise.permutation[static_cast<std::uint8_t>(value)];
}

inline double corner(int row, double x, double y) {
  const double w = (0.5 - x * x) - y * y;
  if (w < 0.0) return 0.0;
  const Gradient& g = kGradients[row];
  return (w * w) * (w * w) * ((g.x * x + g.y * y) + g.z * 0.0);
}

}  // namespace simplex_detail

inline double simplex_noise_2d(const SimplexNoise& noise, double x, double y) {
  using namespace simplex_detail;
  const double s = (x + y) * kSkewFactor;
  const std::int32_t i = floor_to_int32(x + s);
  const std::int32_t j = floor_to_int32(y + s);
  const double t = static_cast<double>(wrapping_add32(i, j)) * kUnskewFactor;
  const double x0 = x - (i - t);
  const double y0 = y - (j - t);
  const int i1 = x0 > y0 ? 1 : 0;
  const int j1 = x0 > y0 ? 0 : 1;
  const double x1 = (x0 - i1) + kUnskewFactor;
  const double y1 = (y0 - j1) + kUnskewFactor;
  const double x2 = (x0 - 1.0) + 0.42264973081037427;
  const double y2 = (y0 - 1.0) + 0.42264973081037427;
  const int g0 = hash(noise, wrapping_add32(i, hash(noise, j))) % 12;
  const int g1 = hash(noise, wrapping_add32(wrapping_add32(i, i1), hash(noise, wrapping_add32(j, j1)))) % 12;
  const int g2 = hash(noise, wrapping_add32(wrapping_add32(i, 1), hash(noise, wrapping_add32(j, 1)))) % 12;
  return ((corner(g0, x0, y0) + corner(g1, x1, y1)) + corner(g2, x2, y2)) * 70.0;
}

}  // namespace vrl::wg
