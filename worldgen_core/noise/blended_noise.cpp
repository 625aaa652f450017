#include "worldgen_core/noise/blended_noise.h"

#include <algorithm>
#include <cmath>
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

// One octave of `noise` at rank `rank` in lane `lane` of `group`.
void fill_lane(BlendedOctaveGroup& group, std::size_t lane, const PerlinNoise& noise, int slot, int rank) {
  const ImprovedNoise& octave = noise.octaves[static_cast<std::size_t>(slot)].noise;
  group.lanes.x_offset[lane] = octave.x_offset;
  group.lanes.y_offset[lane] = octave.y_offset;
  group.lanes.z_offset[lane] = octave.z_offset;
  group.lanes.input_factor[lane] = std::ldexp(1.0, -rank);
  group.lanes.amplitude[lane] = std::ldexp(1.0, rank);
  group.lanes.value_factor[lane] = 1.0;
  group.slot[lane] = static_cast<std::uint8_t>(slot);
}

struct RankedOctave {
  const PerlinNoise* noise;
  int slot;
  int rank;
};

// The octaves in order, four to a group; a last group short of four
// repeats its lanes from the first (so that a lane's parity still tells
// min from max among pairs).
std::vector<BlendedOctaveGroup> groups_of(const std::vector<RankedOctave>& octaves) {
  std::vector<BlendedOctaveGroup> groups;
  for (std::size_t first = 0; first < octaves.size(); first += 4) {
    BlendedOctaveGroup& group = groups.emplace_back();
    group.count = static_cast<std::uint8_t>(std::min<std::size_t>(4, octaves.size() - first));
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const RankedOctave& o = octaves[first + lane % group.count];
      fill_lane(group, lane, *o.noise, o.slot, o.rank);
    }
  }
  return groups;
}

template <std::size_t N>
std::vector<RankedOctave> present_by_rank(const PerlinNoise& noise, const std::array<std::int8_t, N>& by_rank) {
  std::vector<RankedOctave> out;
  for (std::size_t rank = 0; rank < N; ++rank) {
    if (by_rank[rank] >= 0) out.push_back({&noise, by_rank[rank], static_cast<int>(rank)});
  }
  return out;
}

void build_groups(BlendedNoise& noise) {
  std::vector<RankedOctave> pairs;
  for (std::size_t rank = 0; rank < 16; ++rank) {
    const int min_slot = noise.min_limit_by_rank[rank];
    const int max_slot = noise.max_limit_by_rank[rank];
    if ((min_slot >= 0) != (max_slot >= 0)) return;
    if (min_slot < 0) continue;
    pairs.push_back({&noise.min_limit_noise, min_slot, static_cast<int>(rank)});
    pairs.push_back({&noise.max_limit_noise, max_slot, static_cast<int>(rank)});
  }
  noise.main_groups = groups_of(present_by_rank(noise.main_noise, noise.main_by_rank));
  noise.limit_pair_groups = groups_of(pairs);
  noise.min_limit_groups = groups_of(present_by_rank(noise.min_limit_noise, noise.min_limit_by_rank));
  noise.max_limit_groups = groups_of(present_by_rank(noise.max_limit_noise, noise.max_limit_by_rank));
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
  build_groups(noise);
  return noise;
}

}  // namespace vrl::wg
