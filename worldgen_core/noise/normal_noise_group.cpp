/*
 * Packs the octaves of several noises into shared eight-lane entries once, then samples all the
 * noises at one position from them. Building lays every octave of both halves end to end as
 * numbered lanes; those numbers tie together the entries, the permutation tables and the lists
 * each noise later sums from. Sampling takes the packed body when the position, the entry count
 * and the machine allow it, and otherwise calls each noise's own sampler.
 */
#include "worldgen_core/noise/normal_noise_group.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "worldgen_core/noise/improved_noise_lanes_avx512.h"
#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {

namespace {

// One lane's octave: the fields normal_noise.cpp fills for the noise's own
// lanes.
struct PackedOctave {
  // Borrowed from a noise the caller's handles keep alive; used only while the group is built.
  const PerlinOctave* octave;
  double stretch;
};

}  // namespace

// Lanes alternate first and second half, octave by octave, noise after noise. With noises of 3 and
// 2 octaves, the first gets lanes 0, 2, 4 and 1, 3, 5, the second 6, 8 and 7, 9; the 10 lanes fill
// two entries, whose lanes 10 to 15 repeat lane 9.
NormalNoiseGroup group_normal_noises(std::span<const NormalNoiseHandle> noises) {
  NormalNoiseGroup group;
  std::vector<PackedOctave> lanes;
  group.unwrapped_reach = noises.empty() ? 0.0 : noises.front()->unwrapped_reach;
  for (const NormalNoiseHandle& noise : noises) {
    // One mismatched noise discards the whole group, since the loop below indexes both halves with
    // the same k.
    if (noise->first.octaves.size() != noise->second.octaves.size()) return {};
    group.unwrapped_reach = std::min(group.unwrapped_reach, noise->unwrapped_reach);
    std::vector<std::size_t>& first = group.first_lanes.emplace_back();
    std::vector<std::size_t>& second = group.second_lanes.emplace_back();
    for (std::size_t k = 0; k < noise->first.octaves.size(); ++k) {
      first.push_back(lanes.size());
      lanes.push_back({&noise->first.octaves[k], 1.0});
      second.push_back(lanes.size());
      lanes.push_back({&noise->second.octaves[k], kNormalNoiseInputFactor});
    }
  }
  if (lanes.empty()) return {};
  group.noises.assign(noises.begin(), noises.end());
  // One table per lane in lane order, repeats excluded, so lane i's table starts i tables into the
  // array.
  for (const PackedOctave& lane : lanes) group.permutations.push_back({lane.octave->noise.permutation});
  for (std::size_t at = 0; at < lanes.size(); at += 8) {
    WideOctaves& entry = group.entries.emplace_back();
    std::array<double, 8>& stretch = group.stretch.emplace_back();
    for (std::size_t l = 0; l < 8; ++l) {
      const std::size_t i = std::min(at + l, lanes.size() - 1);
      const PerlinOctave& o = *lanes[i].octave;
      entry.lanes.x_offset[l] = o.noise.x_offset;
      entry.lanes.y_offset[l] = o.noise.y_offset;
      entry.lanes.z_offset[l] = o.noise.z_offset;
      entry.lanes.input_factor[l] = o.input_factor;
      entry.lanes.amplitude[l] = o.amplitude;
      entry.lanes.value_factor[l] = o.value_factor;
      // A byte offset, because the sampler reads the tables through a byte pointer.
      entry.permutation_at[l] = static_cast<std::int64_t>(i * sizeof(LanePermutation));
      stretch[l] = lanes[i].stretch;
    }
  }
  return group;
}

namespace normal_noise_detail {

// As lane_octaves_avx512 (normal_noise_sample.cpp) within the unwrapped
// reach: each lane's position stretched, scaled by its input factor and
// sampled, weighted as (amplitude * value) * value_factor; then each
// noise's (first, second) sums in octave order from 0.
[[VRL_AVX512_TARGET]] void sample_group_avx512(const NormalNoiseGroup& group, double x, double y, double z,
                                               std::span<double> values, NoiseCornerMemo* memo) {
  namespace simd = improved_noise_wide_lanes;
  const std::size_t count = group.entries.size();
  CornerMemoEntry* entries = memo != nullptr ? memo->entries_for(&group, count) : nullptr;
  const auto* tables = reinterpret_cast<const std::uint8_t*>(group.permutations.data());
  const __m512d at_x = _mm512_set1_pd(x), at_y = _mm512_set1_pd(y), at_z = _mm512_set1_pd(z);
  const __m512d unused = _mm512_setzero_pd();
  // At most a few entries; the weighted lanes of all of them.
  constexpr std::size_t kMostEntries = 16;
  // Left uninitialised: the sums below read only real lanes, all of which lie in the entries just
  // stored. Callers must keep the group to 16 entries (128 lanes).
  alignas(64) std::array<double, 8 * kMostEntries> weighted;
  for (std::size_t e = 0; e < count; ++e) {
    const WideOctaves& entry = group.entries[e];
    const WideOctaveLanes& lanes = entry.lanes;
    // Stretching comes before the input factor, as in the noise's own body; another order of
    // multiplication could round differently.
    const __m512d stretch = _mm512_loadu_pd(group.stretch[e].data());
    const __m512d factor = simd::lanes_of(lanes.input_factor);
    const __m512d sampled = simd::sample<false>(
        lanes, {tables, &entry.permutation_at}, _mm512_mul_pd(_mm512_mul_pd(at_x, stretch), factor),
        _mm512_mul_pd(_mm512_mul_pd(at_y, stretch), factor), _mm512_mul_pd(_mm512_mul_pd(at_z, stretch), factor),
        unused, unused, entries != nullptr ? entries + e : nullptr);
    _mm512_store_pd(weighted.data() + 8 * e, _mm512_mul_pd(_mm512_mul_pd(simd::lanes_of(lanes.amplitude), sampled),
                                                           simd::lanes_of(lanes.value_factor)));
  }
  for (std::size_t n = 0; n < group.noises.size(); ++n) {
    double first = 0.0;
    double second = 0.0;
    const std::vector<std::size_t>& first_lanes = group.first_lanes[n];
    const std::vector<std::size_t>& second_lanes = group.second_lanes[n];
    for (std::size_t k = 0; k < first_lanes.size(); ++k) {
      first += weighted[first_lanes[k]];
      second += weighted[second_lanes[k]];
    }
    values[n] = (first + second) * group.noises[n]->value_factor;
  }
}

}  // namespace normal_noise_detail

void sample_normal_noise_group(const NormalNoiseGroup& group, double x, double y, double z, std::span<double> values,
                               NoiseCornerMemo& memo) {
  // NaN fails the comparison and takes the noises one by one.
  const double reach = group.unwrapped_reach;
  const bool within = (std::fabs(x) < reach) & (std::fabs(y) < reach) & (std::fabs(z) < reach);
  // The 16 must not exceed kMostEntries, which sizes the packed body's buffer.
  if (within && group.entries.size() <= 16 && noise_uses_avx512()) [[likely]] {
    normal_noise_detail::sample_group_avx512(group, x, y, z, values, &memo);
    return;
  }
  // The memo is not passed on: each noise would claim it as a new owner and empty it, losing the
  // group's hashes.
  for (std::size_t n = 0; n < group.noises.size(); ++n) values[n] = normal_noise_sample(*group.noises[n], x, y, z);
}

}  // namespace vrl::wg
