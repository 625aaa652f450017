// The normal noise skips the coordinate wrap and the 32-bit cell check for
// inputs within its unwrapped reach; that shortcut must give the bits of the
// checked octave sums at every input, up to the reach's edge and past it,
// and the unusual inputs (huge, negative, NaN and infinite coordinates,
// signed zeros, cell boundaries) must keep taking the checked path.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "worldgen_core/density/named_random_source.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::vector<std::array<double, 3>> probe_positions() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::array<double, 3>> positions = {{0.0, 0.0, 0.0},
                                                  {-0.0, -0.0, -0.0},
                                                  {1.0, 2.0, 3.0},
                                                  {-1.0, -64.0, -1.0},
                                                  {16777215.0, 0, -16777216.0},
                                                  {3e7, 320.0, -3e7},
                                                  {2147483647.0, 5, -2147483648.0},
                                                  {1e12, -1e15, 4e9},
                                                  {1e300, 0, 0},
                                                  {nan, 0, 0},
                                                  {0, inf, 0},
                                                  {-inf, 0, inf},
                                                  {0.5, 0.25, 0.125},
                                                  {-0.5, 1e-300, -1e-300}};
  // The fixed seed repeats the same probes from run to run with one standard library; how
  // uniform_real_distribution maps the engine's output is left to the implementation, so another
  // library may probe other points.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> near(-40000.0, 40000.0);
  std::uniform_real_distribution<double> far(-4e9, 4e9);
  for (int i = 0; i < 2000; ++i) {
    // One probe in four spans 4e9 either way, past the 32-bit integers; the rest stay within
    // 40000. The factor 0.01 holds y to 4e7 or 400.
    auto& distribution = i % 4 == 0 ? far : near;
    positions.push_back({distribution(random), distribution(random) * 0.01, distribution(random)});
  }
  // Whole-number positions on a grid: i = 0 gives (-400, -64, 0) and i = 199 gives (396, -8,
  // -796), as 199 % 48 is 7.
  for (int i = 0; i < 200; ++i) positions.push_back({double(i * 4 - 400), double(i % 48 * 8 - 64), double(-i * 4)});
  return positions;
}

// The definition: the two octave sums, each through the checked path.
double checked_normal_sample(const NormalNoise& noise, double x, double y, double z) {
  // The factor multiplies the finished sum. Multiplying each part first could round differently
  // and break the bit comparison.
  return (perlin_noise_sample(noise.first, x, y, z) + perlin_noise_sample(noise.second, x * kNormalNoiseInputFactor,
                                                                          y * kNormalNoiseInputFactor,
                                                                          z * kNormalNoiseInputFactor)) *
         noise.value_factor;
}

TEST(NoiseSampling, NormalNoiseWithinReachGivesTheCheckedBits) {
  const auto factory = derive_positional_factory(1234567, false);
  const std::vector<std::pair<int, std::vector<double>>> shapes = {
      {-9, {1.0}},           {-8, {1.0, 1.0, 2.0, 2.0, 2.0, 1.0, 1.0, 1.0, 1.0}},
      {-7, {0.5, 0.0, 2.0}}, {-6, {}},
      {-5, {0.0, 0.0}},      {2, {1.0, 1.0, 1.0}}};
  const auto positions = probe_positions();
  for (const auto& [octave, amplitudes] : shapes) {
    RandomGenerator random = named_random_source(factory, "minecraft:probe" + std::to_string(octave));
    auto noise = create_normal_noise(random, octave, amplitudes);
    ASSERT_TRUE(noise.has_value());
    const double reach = (*noise)->unwrapped_reach;
    // Shapes without a non-zero amplitude are excused from the minimum reach, though their samples
    // are still compared below. For the others the bound makes sure that many probes really fall
    // inside the reach.
    if (!amplitudes.empty() && amplitudes != std::vector<double>{0.0, 0.0}) {
      EXPECT_GT(reach, 16.0) << "octave " << octave;
    }
    auto probes = positions;
    // Probes the edge itself, the nearest double below it, and points 0.1 percent inside and
    // outside.
    for (const double r : {reach, std::nextafter(reach, 0.0), reach * 0.999, reach * 1.001}) {
      probes.push_back({r, -r, r});
      probes.push_back({-r, 0.5, std::nextafter(r, 0.0)});
    }
    for (const auto& [x, y, z] : probes) {
      ASSERT_TRUE(same_bits(normal_noise_sample(**noise, x, y, z), checked_normal_sample(**noise, x, y, z)))
          << "reach " << reach << ": " << x << " " << y << " " << z;
    }
  }
}

}  // namespace
}  // namespace vrl::wg
