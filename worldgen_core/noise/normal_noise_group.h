#pragma once
// Normal noises sampled at one position together: the octaves of all their
// halves packed eight to a vector of the AVX-512 body, so that noises of
// few octaves fill each other's empty lanes (the five climate noises of an
// overworld read at one shifted position take 5 vectors instead of 7).
// Every lane computes what the noise's own body computes, and each noise
// adds its lanes in its own octave order, so every value has the bits of
// normal_noise_sample.
#include <cstddef>
#include <span>
#include <vector>

#include "worldgen_core/noise/noise_corner_memo.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/octave_lanes.h"

namespace vrl::wg {

struct NormalNoiseGroup {
  std::vector<NormalNoiseHandle> noises;
  // Eight lanes per entry, each lane one octave of one half of one noise;
  // lanes past the last octave repeat it (their values go unused).
  std::vector<WideOctaves> entries;
  // Per entry, the factor each lane's position is stretched by first: 1 for
  // a first half, the input factor of normal noises for a second.
  std::vector<std::array<double, 8>> stretch;
  std::vector<LanePermutation> permutations;
  // Per noise, the lanes (counted over all entries) of its first and of its
  // second half, octave by octave.
  std::vector<std::vector<std::size_t>> first_lanes, second_lanes;
  // The smallest unwrapped reach of the noises: below it the packed body
  // runs.
  double unwrapped_reach = 0.0;
};

// The group of `noises`; empty (no entries) when a noise's halves differ
// in length, which only hand-built noises do.
NormalNoiseGroup group_normal_noises(std::span<const NormalNoiseHandle> noises);

// normal_noise_sample of every noise of the group at (x, y, z), in the
// group's order, into `values` (at least as many). With AVX-512 and within
// the reach the packed body runs, keeping its corner hashes in `memo`;
// else each noise is sampled on its own, with no memo.
void sample_normal_noise_group(const NormalNoiseGroup& group, double x, double y, double z, std::span<double> values,
                               NoiseCornerMemo& memo);

namespace normal_noise_detail {
// The packed body alone, for tests (needs AVX-512 and positions within the
// reach).
void sample_group_avx512(const NormalNoiseGroup& group, double x, double y, double z, std::span<double> values,
                         NoiseCornerMemo* memo);
}  // namespace normal_noise_detail

}  // namespace vrl::wg
