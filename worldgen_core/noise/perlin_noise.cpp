#include "worldgen_core/noise/perlin_noise.h"

#include <cmath>
#include <string>

#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

constexpr std::uint64_t kSkippedOctaveSteps = 262;

// NaN counts as present, as the game's `!= 0` test does.
bool is_present(double amplitude) { return amplitude != 0.0; }

// Fills the factors and the maximum from the entries in `slots`.
PerlinNoise assemble(int first_octave, const std::vector<double>& amplitudes,
                     std::vector<std::optional<ImprovedNoise>>& slots) {
  PerlinNoise noise;
  noise.first_octave = first_octave;
  noise.amplitudes = amplitudes;
  const double n = static_cast<double>(amplitudes.size());
  noise.input_factor = std::pow(2.0, static_cast<double>(first_octave));
  noise.value_factor = std::pow(2.0, n - 1.0) / (std::pow(2.0, n) - 1.0);
  double input_factor = noise.input_factor;
  double value_factor = noise.value_factor;
  double maximum = 0.0;
  for (std::size_t k = 0; k < amplitudes.size(); ++k) {
    if (slots[k]) {
      noise.octaves.push_back({*slots[k], static_cast<int>(k), amplitudes[k], input_factor, value_factor});
      maximum += amplitudes[k] * 2.0 * value_factor;
    }
    input_factor *= 2.0;
    value_factor /= 2.0;
  }
  noise.maximum_value = maximum;
  return noise;
}

}  // namespace

Result<PerlinNoise> create_perlin_noise(RandomGenerator& random, int first_octave,
                                        const std::vector<double>& amplitudes) {
  const PositionalRandomFactory factory = random.fork_positional();
  std::vector<std::optional<ImprovedNoise>> slots(amplitudes.size());
  for (std::size_t k = 0; k < amplitudes.size(); ++k) {
    if (!is_present(amplitudes[k])) continue;
    const std::int64_t octave = static_cast<std::int64_t>(first_octave) + static_cast<std::int64_t>(k);
    // The game forms the octave number in 32-bit int arithmetic.
    const std::int32_t wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(octave));
    RandomGenerator octave_random = factory.from_hash_of("octave_" + std::to_string(wrapped));
    slots[k] = create_improved_noise(octave_random);
  }
  return assemble(first_octave, amplitudes, slots);
}

Result<PerlinNoise> create_legacy_perlin_noise(RandomGenerator& random, int first_octave,
                                               const std::vector<double>& amplitudes) {
  const std::int64_t count = static_cast<std::int64_t>(amplitudes.size());
  const std::int64_t top = -static_cast<std::int64_t>(first_octave);  // the entry of frequency 1
  if (1 - static_cast<std::int64_t>(first_octave) < count) {
    return fail("Positive octaves are not allowed when using LegacyRandom");
  }
  std::vector<std::optional<ImprovedNoise>> slots(amplitudes.size());
  // The game always builds the octave of frequency 1, even when its entry
  // is beyond the list or zero, and then drops it; only the lower
  // positions are skipped by a fixed step count.
  ImprovedNoise top_octave = create_improved_noise(random);
  if (top >= 0 && top < count && is_present(amplitudes[top])) slots[top] = top_octave;
  for (std::int64_t i = top - 1; i >= 0; --i) {
    if (i < count && is_present(amplitudes[i])) {
      slots[i] = create_improved_noise(random);
    } else {
      random.skip(kSkippedOctaveSteps);
    }
  }
  return assemble(first_octave, amplitudes, slots);
}

}  // namespace vrl::wg
