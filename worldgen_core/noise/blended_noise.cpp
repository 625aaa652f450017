#include "worldgen_core/noise/blended_noise.h"

#include <vector>

namespace vrl::wg {
namespace {

constexpr double kBaseScale = 684.412;

template <std::size_t N>
std::array<std::int8_t, N> ranks_of(const PerlinNoise& noise) {
  std::array<std::int8_t, N> ranks;
  ranks.fill(-1);
  for (std::size_t i = 0; i < noise.octaves.size(); ++i) {
    const int rank = static_cast<int>(noise.amplitudes.size()) - 1 - noise.octaves[i].index;
    if (rank >= 0 && rank < static_cast<int>(N)) ranks[rank] = static_cast<std::int8_t>(i);
  }
  return ranks;
}

// These shapes have no octave above 0, so the legacy layout never refuses.
PerlinNoise legacy_ones(RandomGenerator& random, int first_octave, std::size_t count) {
  return *create_legacy_perlin_noise(random, first_octave, std::vector<double>(count, 1.0));
}

}  // namespace

BlendedNoise create_blended_noise(RandomGenerator& random, double xz_scale, double y_scale, double xz_factor, double y_factor,
                                  double smear_scale_multiplier) {
  BlendedNoise noise;
  noise.min_limit_noise = legacy_ones(random, -15, 16);
  noise.max_limit_noise = legacy_ones(random, -15, 16);
  noise.main_noise = legacy_ones(random, -7, 8);
  noise.xz_scale = xz_scale;
  noise.y_scale = y_scale;
  noise.xz_factor = xz_factor;
  noise.y_factor = y_factor;
  noise.smear_scale_multiplier = smear_scale_multiplier;
  noise.xz_multiplier = xz_scale * kBaseScale;
  noise.y_multiplier = y_scale * kBaseScale;
  double maximum = 0.0;
  for (const PerlinOctave& octave : noise.min_limit_noise.octaves) {
    maximum += octave.amplitude * (2.0 + noise.y_multiplier) * octave.value_factor;
  }
  noise.maximum_value = maximum;
  noise.min_limit_by_rank = ranks_of<16>(noise.min_limit_noise);
  noise.max_limit_by_rank = ranks_of<16>(noise.max_limit_noise);
  noise.main_by_rank = ranks_of<8>(noise.main_noise);
  return noise;
}

double blended_noise_sample(const BlendedNoise& noise, double x, double y, double z) {
  const double bx = x * noise.xz_multiplier;
  const double by = y * noise.y_multiplier;
  const double bz = z * noise.xz_multiplier;
  const double gx = bx / noise.xz_factor;
  const double gy = by / noise.y_factor;
  const double gz = bz / noise.xz_factor;
  const double smear = noise.y_multiplier * noise.smear_scale_multiplier;
  const double smear_y = smear / noise.y_factor;

  double main_sum = 0.0;
  double f = 1.0;
  for (int rank = 0; rank < 8; ++rank) {
    const int slot = noise.main_by_rank[rank];
    if (slot >= 0) {
      main_sum += improved_noise_sample(noise.main_noise.octaves[slot].noise, wrap_coordinate(gx * f), wrap_coordinate(gy * f),
                                        wrap_coordinate(gz * f), smear_y * f, gy * f) /
                  f;
    }
    f *= 0.5;
  }
  const double blend = (main_sum / 10.0 + 1.0) / 2.0;
  // NaN samples both limits, as the game's tests do.
  const bool only_max = blend >= 1.0;
  const bool only_min = blend <= 0.0;

  double low = 0.0;
  double high = 0.0;
  f = 1.0;
  for (int rank = 0; rank < 16; ++rank) {
    const double sx = wrap_coordinate(bx * f);
    const double sy = wrap_coordinate(by * f);
    const double sz = wrap_coordinate(bz * f);
    const double y_scale = smear * f;
    const double y_max = by * f;
    if (!only_max) {
      const int slot = noise.min_limit_by_rank[rank];
      if (slot >= 0) low += improved_noise_sample(noise.min_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    if (!only_min) {
      const int slot = noise.max_limit_by_rank[rank];
      if (slot >= 0) high += improved_noise_sample(noise.max_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    f *= 0.5;
  }
  const double low_limit = low / 512.0;
  const double high_limit = high / 512.0;
  if (blend < 0.0) return low_limit / 128.0;
  if (blend > 1.0) return high_limit / 128.0;
  return (low_limit + blend * (high_limit - low_limit)) / 128.0;
}

}  // namespace vrl::wg
