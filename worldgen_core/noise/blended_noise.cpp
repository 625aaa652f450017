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

}  // namespace vrl::wg
