/*
 * Builds the state that the blended noise samplers read. Creation draws three octave noises,
 * derives the coordinate multipliers and the maximum, then indexes the octaves by rank, where rank
 * 0 is the highest frequency. From those indexes it packs the octaves into groups of four and
 * eight lanes, so the vector bodies can load offsets and factors directly. The rank tables have to
 * be filled before the groups, which are built from them, and lane order follows rank order so
 * that the sums add up in the same sequence as the baseline loop.
 */
#include "worldgen_core/noise/blended_noise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrl::wg {
namespace {

constexpr double kBaseScale = 684.412;

// Inverts the octave list: entry r holds the list position of the octave with rank r. With sixteen
// amplitudes, index 15 becomes rank 0 and index 0 becomes rank 15. Ranks outside the table are
// dropped, and unfilled ones stay -1, which the samplers skip.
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

// A build-time reference to one octave. The pointer is used only while lanes are filled; the
// groups themselves keep a slot or a byte offset.
struct RankedOctave {
  const PerlinNoise* noise;
  int slot;
  int rank;
  // The octave's place in wide_permutations.
  std::size_t table;
};

// Lane `lane` of a group's octave fields: the octave's offsets, its input
// factor f = 2^-rank and its weight 1 / f.
template <std::size_t kLanes>
void fill_octave_lane(OctaveLanesOf<kLanes>& lanes, std::size_t lane, const RankedOctave& o) {
  const ImprovedNoise& octave = o.noise->octaves[static_cast<std::size_t>(o.slot)].noise;
  lanes.x_offset[lane] = octave.x_offset;
  lanes.y_offset[lane] = octave.y_offset;
  lanes.z_offset[lane] = octave.z_offset;
  // Rank 3 gives an input factor of 0.125 and a weight of 8, both exact powers of two.
  lanes.input_factor[lane] = std::ldexp(1.0, -o.rank);
  lanes.amplitude[lane] = std::ldexp(1.0, o.rank);
  lanes.value_factor[lane] = 1.0;
}

// The lane with where it finds its permutation: by its slot in its noise
// (four lanes), or in the noise's wide_permutations (eight).
void fill_lane(BlendedOctaveGroup& group, std::size_t lane, const RankedOctave& o) {
  fill_octave_lane(group.lanes, lane, o);
  group.slot[lane] = static_cast<std::uint8_t>(o.slot);
}

void fill_lane(WideBlendedOctaveGroup& group, std::size_t lane, const RankedOctave& o) {
  fill_octave_lane(group.octaves.lanes, lane, o);
  // The offset is in bytes because the AVX-512 sampler passes the table's base as a byte pointer.
  group.octaves.permutation_at[lane] = static_cast<std::int64_t>(o.table * sizeof(LanePermutation));
}

// The octaves in order, kLanes to a group; a last group short of kLanes
// repeats its lanes from the first (so that a lane's parity still tells
// min from max among pairs).
template <typename Group, std::size_t kLanes>
std::vector<Group> groups_of(const std::vector<RankedOctave>& octaves) {
  std::vector<Group> groups;
  for (std::size_t first = 0; first < octaves.size(); first += kLanes) {
    Group& group = groups.emplace_back();
    group.count = static_cast<std::uint8_t>(std::min<std::size_t>(kLanes, octaves.size() - first));
    // Ten octaves in eight lanes leave a second group with count 2, whose lanes hold octaves 8, 9,
    // 8, 9 and so on. The modulo also keeps the index inside the list.
    for (std::size_t lane = 0; lane < kLanes; ++lane) fill_lane(group, lane, octaves[first + lane % group.count]);
  }
  return groups;
}

template <std::size_t N>
std::vector<RankedOctave> present_by_rank(const PerlinNoise& noise, const std::array<std::int8_t, N>& by_rank,
                                          std::size_t first_table) {
  std::vector<RankedOctave> out;
  for (std::size_t rank = 0; rank < N; ++rank) {
    const int slot = by_rank[rank];
    if (slot >= 0) out.push_back({&noise, slot, static_cast<int>(rank), first_table + static_cast<std::size_t>(slot)});
  }
  return out;
}

void add_permutations(std::vector<LanePermutation>& table, const PerlinNoise& noise) {
  for (const PerlinOctave& octave : noise.octaves) table.push_back({octave.noise.permutation});
}

// Fills every group list and the permutation table, or none of them. Table numbers are assigned
// here before the table exists, so they must agree with the order of the appends at the end: with
// 16, 16 and 8 octaves, slot 3 is table 3, 19 or 35 for min, max and main.
void build_groups(BlendedNoise& noise) {
  const std::size_t max_tables = noise.min_limit_noise.octaves.size();
  const std::size_t main_tables = max_tables + noise.max_limit_noise.octaves.size();
  std::vector<RankedOctave> pairs;
  for (std::size_t rank = 0; rank < 16; ++rank) {
    const int min_slot = noise.min_limit_by_rank[rank];
    const int max_slot = noise.max_limit_by_rank[rank];
    // Lane parity selects the noise, so a rank held by one limit alone cannot be paired. Returning
    // before anything is stored leaves the pair lists empty, which the vector samplers test to
    // fall back to the baseline.
    if ((min_slot >= 0) != (max_slot >= 0)) return;
    if (min_slot < 0) continue;
    pairs.push_back({&noise.min_limit_noise, min_slot, static_cast<int>(rank), static_cast<std::size_t>(min_slot)});
    pairs.push_back(
        {&noise.max_limit_noise, max_slot, static_cast<int>(rank), max_tables + static_cast<std::size_t>(max_slot)});
  }
  const std::vector<RankedOctave> main = present_by_rank(noise.main_noise, noise.main_by_rank, main_tables);
  const std::vector<RankedOctave> min_limit = present_by_rank(noise.min_limit_noise, noise.min_limit_by_rank, 0);
  const std::vector<RankedOctave> max_limit =
      present_by_rank(noise.max_limit_noise, noise.max_limit_by_rank, max_tables);
  const auto narrow = groups_of<BlendedOctaveGroup, 4>;
  const auto wide = groups_of<WideBlendedOctaveGroup, 8>;
  noise.main_groups = narrow(main);
  noise.limit_pair_groups = narrow(pairs);
  noise.min_limit_groups = narrow(min_limit);
  noise.max_limit_groups = narrow(max_limit);
  noise.wide_main_groups = wide(main);
  noise.wide_limit_pair_groups = wide(pairs);
  noise.wide_min_limit_groups = wide(min_limit);
  noise.wide_max_limit_groups = wide(max_limit);
  add_permutations(noise.wide_permutations, noise.min_limit_noise);
  add_permutations(noise.wide_permutations, noise.max_limit_noise);
  add_permutations(noise.wide_permutations, noise.main_noise);
}

}  // namespace

BlendedNoise create_blended_noise(RandomGenerator& random, double xz_scale, double y_scale, double xz_factor,
                                  double y_factor, double smear_scale_multiplier) {
  BlendedNoise noise;
  noise.min_limit_noise = legacy_ones(random, -15, 16);
  noise.max_limit_noise = legacy_ones(random, -15, 16);
  noise.main_noise = legacy_ones(random, -7, 8);
  noise.xz_scale = xz_scale;
  noise.y_scale = y_scale;
  noise.xz_factor = xz_factor;
  noise.y_factor = y_factor;
  noise.smear_scale_multiplier = smear_scale_multiplier;
  // The samplers scale block coordinates by these products, not by the raw scales.
  noise.xz_multiplier = xz_scale * kBaseScale;
  noise.y_multiplier = y_scale * kBaseScale;
  double maximum = 0.0;
  // Summing one limit noise is enough, as both are created with the same shape.
  for (const PerlinOctave& octave : noise.min_limit_noise.octaves) {
    maximum += octave.amplitude * (2.0 + noise.y_multiplier) * octave.value_factor;
  }
  noise.maximum_value = maximum;
  noise.min_limit_by_rank = ranks_of<16>(noise.min_limit_noise);
  noise.max_limit_by_rank = ranks_of<16>(noise.max_limit_noise);
  noise.main_by_rank = ranks_of<8>(noise.main_noise);
  build_groups(noise);
  return noise;
}

}  // namespace vrl::wg
