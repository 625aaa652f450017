#pragma once
// Two octave noises with the same amplitudes, the second sampled at a
// slightly stretched position, scaled by a factor that depends on how many
// octaves are in use. Shared by every node that names the same noise id.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/noise/perlin_noise.h"
#include "worldgen_core/random/random_generator.h"

namespace vrl::wg {

struct NormalNoise {
  PerlinNoise first;
  PerlinNoise second;
  double value_factor = 0.0;
  double maximum_value = 0.0;
  // Below this magnitude of every input coordinate no octave needs the
  // coordinate wrap or the 32-bit cell check; 0 when nothing is safe.
  double unwrapped_reach = 0.0;
};

using NormalNoiseHandle = std::shared_ptr<const NormalNoise>;

// Both halves in the modern layout: the game's rule for every registry
// noise, under Xoroshiro and legacy factories alike.
Result<NormalNoiseHandle> create_normal_noise(RandomGenerator& random, int first_octave, const std::vector<double>& amplitudes);

// Both halves in the legacy layout, as the game builds the legacy
// temperature and vegetation noises from a LegacyRandom of the world seed.
Result<NormalNoiseHandle> create_legacy_normal_noise(RandomGenerator& random, int first_octave,
                                                     const std::vector<double>& amplitudes);

inline constexpr double kNormalNoiseInputFactor = 1.0181268882175227;

// The unwrapped reach of two octave noises (the second sampled at the
// stretched position).
double normal_noise_unwrapped_reach(const PerlinNoise& first, const PerlinNoise& second);

namespace normal_noise_detail {

// Both octave noises, octave by octave, so that their independent work
// overlaps; each sum is kept in its own order, as the game adds it.
// kInRange: every coordinate is known to be within the unwrapped reach.
template <bool kInRange>
inline double interleaved_octaves(const NormalNoise& noise, std::size_t count, double x, double y, double z) {
  const auto w = [](double v) { return kInRange ? v : wrap_coordinate(v); };
  const double x2 = x * kNormalNoiseInputFactor;
  const double y2 = y * kNormalNoiseInputFactor;
  const double z2 = z * kNormalNoiseInputFactor;
  double first = 0.0;
  double second = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const PerlinOctave& o1 = noise.first.octaves[k];
    const PerlinOctave& o2 = noise.second.octaves[k];
    const double v1 = improved_noise_detail::sample<false, kInRange>(
        o1.noise, w(x * o1.input_factor), w(y * o1.input_factor), w(z * o1.input_factor), 0.0, 0.0);
    const double v2 = improved_noise_detail::sample<false, kInRange>(
        o2.noise, w(x2 * o2.input_factor), w(y2 * o2.input_factor), w(z2 * o2.input_factor), 0.0, 0.0);
    first += (o1.amplitude * v1) * o1.value_factor;
    second += (o2.amplitude * v2) * o2.value_factor;
  }
  return (first + second) * noise.value_factor;
}

}  // namespace normal_noise_detail

inline double normal_noise_sample(const NormalNoise& noise, double x, double y, double z) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) [[unlikely]] {
    return (perlin_noise_sample(noise.first, x, y, z) +
            perlin_noise_sample(noise.second, x * kNormalNoiseInputFactor, y * kNormalNoiseInputFactor,
                                z * kNormalNoiseInputFactor)) *
           noise.value_factor;
  }
  const double reach = noise.unwrapped_reach;
  // NaN fails the comparison and takes the checked path.
  if ((std::fabs(x) < reach) & (std::fabs(y) < reach) & (std::fabs(z) < reach)) {
    return normal_noise_detail::interleaved_octaves<true>(noise, count, x, y, z);
  }
  return normal_noise_detail::interleaved_octaves<false>(noise, count, x, y, z);
}

inline double normal_noise_maximum_value(const NormalNoise& noise) { return noise.maximum_value; }

}  // namespace vrl::wg
