#pragma once
// The noise of "old_blended_noise": a main noise blending between two
// limit noises, all in the legacy octave layout, at the fixed scale 684.412.
#include <array>
#include <cstdint>
#include <vector>

#include "worldgen_core/noise/octave_lanes.h"
#include "worldgen_core/noise/perlin_noise.h"
#include "worldgen_core/random/random_generator.h"

namespace vrl::wg {

// Up to four octaves of the blended noise side by side for the vector
// body: each lane's offsets, its input factor f = 2^-rank and its weight
// 1 / f (as amplitude; value_factor unused); `slot` is the octave's
// position in its noise's list and `count` the lanes in use (the others
// repeat the first ones).
struct BlendedOctaveGroup {
  OctaveLanes lanes;
  std::array<std::uint8_t, 4> slot{};
  std::uint8_t count = 0;
};

// Up to eight octaves for the AVX-512 body, as BlendedOctaveGroup holds
// four; each lane's permutation lies in the noise's wide_permutations.
struct WideBlendedOctaveGroup {
  WideOctaves octaves;
  std::uint8_t count = 0;
};

struct BlendedNoise {
  PerlinNoise min_limit_noise;  // first octave -15, sixteen amplitudes of 1
  PerlinNoise max_limit_noise;  // the same shape
  PerlinNoise main_noise;       // first octave -7, eight amplitudes of 1
  double xz_scale = 0.0;
  double y_scale = 0.0;
  double xz_factor = 0.0;
  double y_factor = 0.0;
  double smear_scale_multiplier = 0.0;
  double xz_multiplier = 0.0;
  double y_multiplier = 0.0;
  double maximum_value = 0.0;
  // Position in each noise's octave list of the entry counted from the
  // highest frequency; -1 when absent.
  std::array<std::int8_t, 16> min_limit_by_rank{};
  std::array<std::int8_t, 16> max_limit_by_rank{};
  std::array<std::int8_t, 8> main_by_rank{};
  // The vector body's groups, by rank: the main noise's octaves; both limit
  // noises' octaves as (min r, max r, min r + 1, max r + 1); each limit
  // noise's alone. Empty when the limit noises hold different ranks, which
  // the game's shapes never do; the baseline body then runs.
  std::vector<BlendedOctaveGroup> main_groups;
  std::vector<BlendedOctaveGroup> limit_pair_groups;
  std::vector<BlendedOctaveGroup> min_limit_groups;
  std::vector<BlendedOctaveGroup> max_limit_groups;
  // The same groups eight lanes wide for the AVX-512 body, the pairs as
  // (min r, max r, ..., min r + 3, max r + 3); empty alike.
  std::vector<WideBlendedOctaveGroup> wide_main_groups;
  std::vector<WideBlendedOctaveGroup> wide_limit_pair_groups;
  std::vector<WideBlendedOctaveGroup> wide_min_limit_groups;
  std::vector<WideBlendedOctaveGroup> wide_max_limit_groups;
  // The permutations those lanes read: the min-limit noise's octaves, the
  // max-limit noise's, then the main noise's.
  std::vector<LanePermutation> wide_permutations;
};

// Draws the min-limit, max-limit and main noises in that order.
BlendedNoise create_blended_noise(RandomGenerator& random, double xz_scale, double y_scale, double xz_factor,
                                  double y_factor, double smear_scale_multiplier);

// Block coordinates. Chooses the AVX-512 body, else the AVX2 body, when
// the machine has it; the same bits either way.
double blended_noise_sample(const BlendedNoise& noise, double x, double y, double z);

namespace blended_noise_detail {

// The bodies, for tests that compare them; sample_avx2 needs a machine
// with AVX2, sample_avx512 one with AVX-512 (cpu_has_avx512).
double sample_baseline(const BlendedNoise& noise, double x, double y, double z);
double sample_avx2(const BlendedNoise& noise, double x, double y, double z);
double sample_avx512(const BlendedNoise& noise, double x, double y, double z);

}  // namespace blended_noise_detail

inline double blended_noise_maximum_value(const BlendedNoise& noise) { return noise.maximum_value; }

}  // namespace vrl::wg
