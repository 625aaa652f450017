#pragma once
// Two octave noises with the same amplitudes, the second sampled at a
// slightly stretched position, scaled by a factor that depends on how many
// octaves are in use. Shared by every node that names the same noise id.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/noise/noise_corner_memo.h"
#include "worldgen_core/noise/octave_lanes.h"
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
  // Below this magnitude every coordinate still wraps into the 32-bit
  // range with an exact period count, so the vector body can wrap it
  // itself; 0 when nothing is safe.
  double wrapped_reach = 0.0;
  // The octaves of both halves for the vector body, two octave positions
  // per entry: (first k, second k, first k + 1, second k + 1). After an
  // odd count the last entry repeats its first two lanes in the other two.
  // Empty when the halves differ in length.
  std::vector<OctaveLanes> octave_lanes;
  // The same for the AVX-512 body, four octave positions per entry:
  // (first k, second k, ..., first k + 3, second k + 3). Lanes past the
  // last octave repeat it. Empty when the halves differ in length.
  std::vector<WideOctaves> wide_octave_lanes;
  // The permutations those lanes read: first 0, second 0, first 1, ...
  std::vector<LanePermutation> wide_permutations;
};

using NormalNoiseHandle = std::shared_ptr<const NormalNoise>;

// Both halves in the modern layout: the game's rule for every registry
// noise, under Xoroshiro and legacy factories alike.
Result<NormalNoiseHandle> create_normal_noise(RandomGenerator& random, int first_octave,
                                              const std::vector<double>& amplitudes);

// Both halves in the legacy layout, as the game builds the legacy
// temperature and vegetation noises from a LegacyRandom of the world seed.
Result<NormalNoiseHandle> create_legacy_normal_noise(RandomGenerator& random, int first_octave,
                                                     const std::vector<double>& amplitudes);

inline constexpr double kNormalNoiseInputFactor = 1.0181268882175227;

// The unwrapped reach of two octave noises (the second sampled at the
// stretched position).
double normal_noise_unwrapped_reach(const PerlinNoise& first, const PerlinNoise& second);
double normal_noise_wrapped_reach(const PerlinNoise& first, const PerlinNoise& second);

// Chooses the AVX-512 body, else the AVX2 body, when the machine has it;
// the same bits either way.
double normal_noise_sample(const NormalNoise& noise, double x, double y, double z);
// The same value, the vector bodies reusing the corner hashes `memo` holds
// from the previous sample of this noise where a lattice cell is the same:
// for runs of neighbouring positions, such as a row of cells.
double normal_noise_sample(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo& memo);

namespace normal_noise_detail {

// The bodies, for tests that compare them; sample_avx2 needs a machine
// with AVX2, sample_avx512 one with AVX-512 (cpu_has_avx512).
double sample_baseline(const NormalNoise& noise, double x, double y, double z);
double sample_avx2(const NormalNoise& noise, double x, double y, double z);
double sample_avx512(const NormalNoise& noise, double x, double y, double z);
// With the corner memo of normal_noise_sample.
double sample_avx2(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo& memo);
double sample_avx512(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo& memo);

}  // namespace normal_noise_detail

}  // namespace vrl::wg
