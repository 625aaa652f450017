#pragma once
// Octave noise: improved-noise octaves at doubling frequencies and halving
// weights, entry 0 the lowest frequency.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/noise/improved_noise.h"
#include "worldgen_core/random/random_generator.h"

namespace vrl::wg {

// A present octave with the input and value factors of its position,
// formed by the same doublings and halvings a sampling loop would do.
struct PerlinOctave {
  ImprovedNoise noise;
  int index;
  double amplitude;
  double input_factor;
  double value_factor;
};

struct PerlinNoise {
  int first_octave = 0;
  std::vector<double> amplitudes;
  std::vector<PerlinOctave> octaves;  // present entries only, by ascending index
  double input_factor = 1.0;          // 2^first_octave
  double value_factor = 0.0;          // 2^(n-1) / (2^n - 1)
  double maximum_value = 0.0;
};

// The modern layout: fork a positional factory from the generator and key
// octave k by "octave_{first_octave + k}". The game uses it for every
// registry noise, whichever kind the generator is.
Result<PerlinNoise> create_perlin_noise(RandomGenerator& random, int first_octave,
                                        const std::vector<double>& amplitudes);

// The legacy layout: octaves drawn one after another from the generator,
// from frequency 1 downwards; refuses octaves above 0.
Result<PerlinNoise> create_legacy_perlin_noise(RandomGenerator& random, int first_octave,
                                               const std::vector<double>& amplitudes);

// Keeps coordinates small before they reach an octave. Values below 2^23
// in magnitude come back unchanged (the rounded period count is 0 there,
// and v - 0 is v, signed zeros included), so they skip the arithmetic. The
// bound is not 2^24: the largest double below 2^24 rounds to one period.
[[gnu::always_inline]] inline double wrap_coordinate(double value) {
  if (std::fabs(value) < 8388608.0) [[likely]]
    return value;
  constexpr double kPeriod = 33554432.0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  double k = std::floor(value * (1.0 / kPeriod) + 0.5);
  if (k < -kLimit) k = -kLimit;
  if (k > kLimit) k = kLimit;
  return value - k * kPeriod;
}

inline double perlin_noise_sample(const PerlinNoise& noise, double x, double y, double z) {
  double sum = 0.0;
  for (const PerlinOctave& octave : noise.octaves) {
    const double value =
        improved_noise_sample(octave.noise, wrap_coordinate(x * octave.input_factor),
                              wrap_coordinate(y * octave.input_factor), wrap_coordinate(z * octave.input_factor));
    // The game weights as (amplitude * value) * factor.
    sum += (octave.amplitude * value) * octave.value_factor;
  }
  return sum;
}

}  // namespace vrl::wg
