#pragma once
// Two octave noises with the same amplitudes, the second sampled at a
// slightly stretched position, scaled by a factor that depends on how many
// octaves are in use. Shared by every node that names the same noise id.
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

inline double normal_noise_sample(const NormalNoise& noise, double x, double y, double z) {
  return (perlin_noise_sample(noise.first, x, y, z) +
          perlin_noise_sample(noise.second, x * kNormalNoiseInputFactor, y * kNormalNoiseInputFactor,
                              z * kNormalNoiseInputFactor)) *
         noise.value_factor;
}

inline double normal_noise_maximum_value(const NormalNoise& noise) { return noise.maximum_value; }

}  // namespace vrl::wg
