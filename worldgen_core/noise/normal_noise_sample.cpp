// Sampling a normal noise: both octave noises octave by octave, so that
// their independent work overlaps; each sum is kept in its own order, as
// the game adds it.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "worldgen_core/noise/improved_noise_lanes_avx2.h"
#include "worldgen_core/noise/improved_noise_lanes_avx512.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {
namespace {

// kInRange: every coordinate is known to be within the unwrapped reach.
template <bool kInRange>
double interleaved_octaves(const NormalNoise& noise, std::size_t count, double x, double y, double z) {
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

template <bool kWrap>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d wrap_if(__m256d value) {
  if constexpr (kWrap) return improved_noise_lanes::wrap_lanes(value);
  return value;
}

// The four weighted lane values of one entry of octave_lanes, the
// position scaled by each lane's input factor (which the reach keeps
// finite) and, for kWrap, wrapped in its lanes.
template <bool kWrap>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d weighted_lanes(
    const OctaveLanes& lanes, const std::array<const std::uint8_t*, 4>& permutations, __m256d at_x, __m256d at_y,
    __m256d at_z, CornerMemoEntry* memo) {
  namespace simd = improved_noise_lanes;
  const __m256d factor = simd::lanes_of(lanes.input_factor);
  const __m256d unused = _mm256_setzero_pd();
  const __m256d values = simd::sample<false>(lanes, permutations, wrap_if<kWrap>(_mm256_mul_pd(at_x, factor)),
                                             wrap_if<kWrap>(_mm256_mul_pd(at_y, factor)),
                                             wrap_if<kWrap>(_mm256_mul_pd(at_z, factor)), unused, unused, memo);
  return _mm256_mul_pd(_mm256_mul_pd(simd::lanes_of(lanes.amplitude), values), simd::lanes_of(lanes.value_factor));
}

// The same sums within the reach (kWrap: the wrapped reach; else the
// unwrapped reach), four octave samples per vector as laid out in
// octave_lanes: lanes (first, second, first, second) at (x, stretched x,
// x, stretched x). Each pair of lanes adds to (first, second) in octave
// order.
template <bool kWrap>
[[gnu::target("avx2")]] double lane_octaves_avx2(const NormalNoise& noise, std::size_t count, double x, double y,
                                                 double z, CornerMemoEntry* memo) {
  const __m256d stretch = _mm256_set_pd(kNormalNoiseInputFactor, 1.0, kNormalNoiseInputFactor, 1.0);
  const __m256d at_x = _mm256_mul_pd(_mm256_set1_pd(x), stretch);
  const __m256d at_y = _mm256_mul_pd(_mm256_set1_pd(y), stretch);
  const __m256d at_z = _mm256_mul_pd(_mm256_set1_pd(z), stretch);
  const PerlinOctave* first = noise.first.octaves.data();
  const PerlinOctave* second = noise.second.octaves.data();
  const OctaveLanes* lanes = noise.octave_lanes.data();
  const auto permutation = [](const PerlinOctave* octave) { return octave->noise.permutation.data(); };
  __m128d sums = _mm_setzero_pd();  // (first, second)
  std::size_t k = 0;
  const auto memo_at = [&](std::size_t k) { return memo != nullptr ? memo + k / 2 : nullptr; };
  for (; k + 1 < count; k += 2, ++lanes) {
    const __m256d weighted = weighted_lanes<kWrap>(
        *lanes,
        {permutation(first + k), permutation(second + k), permutation(first + k + 1), permutation(second + k + 1)},
        at_x, at_y, at_z, memo_at(k));
    sums = _mm_add_pd(sums, _mm256_castpd256_pd128(weighted));
    sums = _mm_add_pd(sums, _mm256_extractf128_pd(weighted, 1));
  }
  if (k < count) {
    // The last entry's upper lanes repeat its lower ones and are left out.
    const __m256d weighted = weighted_lanes<kWrap>(
        *lanes, {permutation(first + k), permutation(second + k), permutation(first + k), permutation(second + k)},
        at_x, at_y, at_z, memo_at(k));
    sums = _mm_add_pd(sums, _mm256_castpd256_pd128(weighted));
  }
  return (_mm_cvtsd_f64(sums) + _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums))) * noise.value_factor;
}

template <bool kWrap>
[[VRL_AVX512_TARGET, gnu::always_inline]] inline __m512d wrap_if(__m512d value) {
  if constexpr (kWrap) return improved_noise_wide_lanes::wrap_lanes(value);
  return value;
}

// The eight weighted lane values of one entry of wide_octave_lanes, as
// weighted_lanes does for four; only the first kHashedLanes lanes' values
// are meant to be used.
template <bool kWrap, int kHashedLanes = 8>
[[VRL_AVX512_TARGET, gnu::always_inline]] inline __m512d weighted_wide_lanes(const WideOctaves& entry,
                                                                             const std::uint8_t* tables, __m512d at_x,
                                                                             __m512d at_y, __m512d at_z,
                                                                             CornerMemoEntry* memo) {
  namespace simd = improved_noise_wide_lanes;
  const WideOctaveLanes& lanes = entry.lanes;
  const __m512d factor = simd::lanes_of(lanes.input_factor);
  const __m512d unused = _mm512_setzero_pd();
  const __m512d values = simd::sample<false, kHashedLanes>(
      lanes, {tables, &entry.permutation_at}, wrap_if<kWrap>(_mm512_mul_pd(at_x, factor)),
      wrap_if<kWrap>(_mm512_mul_pd(at_y, factor)), wrap_if<kWrap>(_mm512_mul_pd(at_z, factor)), unused, unused, memo);
  return _mm512_mul_pd(_mm512_mul_pd(simd::lanes_of(lanes.amplitude), values), simd::lanes_of(lanes.value_factor));
}

// lane_octaves_avx2 with eight octave samples per vector, as laid out in
// wide_octave_lanes: each pair of lanes adds to (first, second) in octave
// order. kEntries: how many entries the count fills, 1 to 3 (unrolled, so
// that the entries' samples overlap), or 0 for any count.
template <bool kWrap, std::size_t kEntries, int kLastLanes = 8>
[[VRL_AVX512_TARGET]] double lane_octaves_avx512(const NormalNoise& noise, std::size_t count, double x, double y,
                                                 double z, CornerMemoEntry* memo) {
  namespace simd = improved_noise_wide_lanes;
  const __m512d stretch = _mm512_set_pd(kNormalNoiseInputFactor, 1.0, kNormalNoiseInputFactor, 1.0,
                                        kNormalNoiseInputFactor, 1.0, kNormalNoiseInputFactor, 1.0);
  const __m512d at_x = _mm512_mul_pd(_mm512_set1_pd(x), stretch);
  const __m512d at_y = _mm512_mul_pd(_mm512_set1_pd(y), stretch);
  const __m512d at_z = _mm512_mul_pd(_mm512_set1_pd(z), stretch);
  const WideOctaves* entry = noise.wide_octave_lanes.data();
  const auto* tables = reinterpret_cast<const std::uint8_t*>(noise.wide_permutations.data());
  const std::size_t entries = kEntries != 0 ? kEntries : (count + 3) / 4;
  __m128d sums = _mm_setzero_pd();  // (first, second)
#pragma GCC unroll 3
  for (std::size_t e = 1; e < entries; ++e, ++entry) {
    const __m512d weighted =
        weighted_wide_lanes<kWrap>(*entry, tables, at_x, at_y, at_z, memo != nullptr ? memo++ : nullptr);
    sums = _mm_add_pd(sums, simd::lane_pair<0>(weighted));
    sums = _mm_add_pd(sums, simd::lane_pair<1>(weighted));
    sums = _mm_add_pd(sums, simd::lane_pair<2>(weighted));
    sums = _mm_add_pd(sums, simd::lane_pair<3>(weighted));
  }
  if (entries != 0) {
    // The lanes past the last octave are left out.
    const std::size_t used = count - 4 * (entries - 1);
    const __m512d weighted = weighted_wide_lanes<kWrap, kLastLanes>(*entry, tables, at_x, at_y, at_z, memo);
    sums = _mm_add_pd(sums, simd::lane_pair<0>(weighted));
    if (used > 1) sums = _mm_add_pd(sums, simd::lane_pair<1>(weighted));
    if (used > 2) sums = _mm_add_pd(sums, simd::lane_pair<2>(weighted));
    if (used > 3) sums = _mm_add_pd(sums, simd::lane_pair<3>(weighted));
  }
  return (_mm_cvtsd_f64(sums) + _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums))) * noise.value_factor;
}

// The last entry hashes only the lanes its octaves use (rounded up to 2,
// 4 or 8).
template <bool kWrap, std::size_t kEntries>
double lane_octaves_avx512_last(const NormalNoise& noise, std::size_t count, double x, double y, double z,
                                CornerMemoEntry* memo) {
  switch (count - 4 * (kEntries - 1)) {
    case 1:
      return lane_octaves_avx512<kWrap, kEntries, 2>(noise, count, x, y, z, memo);
    case 2:
      return lane_octaves_avx512<kWrap, kEntries, 4>(noise, count, x, y, z, memo);
    default:
      return lane_octaves_avx512<kWrap, kEntries, 8>(noise, count, x, y, z, memo);
  }
}

template <bool kWrap>
double lane_octaves_avx512(const NormalNoise& noise, std::size_t count, double x, double y, double z,
                           CornerMemoEntry* memo) {
  switch ((count + 3) / 4) {
    case 1:
      return lane_octaves_avx512_last<kWrap, 1>(noise, count, x, y, z, memo);
    case 2:
      return lane_octaves_avx512_last<kWrap, 2>(noise, count, x, y, z, memo);
    case 3:
      return lane_octaves_avx512_last<kWrap, 3>(noise, count, x, y, z, memo);
    default:
      return lane_octaves_avx512<kWrap, 0>(noise, count, x, y, z, memo);
  }
}

// Halves of different lengths only arise from hand-built noises.
double separate_halves(const NormalNoise& noise, double x, double y, double z) {
  return (perlin_noise_sample(noise.first, x, y, z) + perlin_noise_sample(noise.second, x * kNormalNoiseInputFactor,
                                                                          y * kNormalNoiseInputFactor,
                                                                          z * kNormalNoiseInputFactor)) *
         noise.value_factor;
}

// NaN fails the comparison and takes the checked path.
bool within(double reach, double x, double y, double z) {
  return (std::fabs(x) < reach) & (std::fabs(y) < reach) & (std::fabs(z) < reach);
}

bool within_reach(const NormalNoise& noise, double x, double y, double z) {
  return within(noise.unwrapped_reach, x, y, z);
}

}  // namespace

namespace normal_noise_detail {

double sample_baseline(const NormalNoise& noise, double x, double y, double z) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) [[unlikely]]
    return separate_halves(noise, x, y, z);
  if (within_reach(noise, x, y, z)) return interleaved_octaves<true>(noise, count, x, y, z);
  return interleaved_octaves<false>(noise, count, x, y, z);
}

namespace {

// memo may be null: no memo.
double sample_avx2_body(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo* memo) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) [[unlikely]]
    return separate_halves(noise, x, y, z);
  CornerMemoEntry* const entries = memo != nullptr ? memo->entries_for(&noise, (count + 1) / 2) : nullptr;
  if (within_reach(noise, x, y, z)) return lane_octaves_avx2<false>(noise, count, x, y, z, entries);
  if (within(noise.wrapped_reach, x, y, z)) return lane_octaves_avx2<true>(noise, count, x, y, z, entries);
  // Beyond both reaches (NaN included) the baseline body runs, so such
  // results keep its bits.
  return sample_baseline(noise, x, y, z);
}

double sample_avx512_body(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo* memo) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) [[unlikely]]
    return separate_halves(noise, x, y, z);
  CornerMemoEntry* const entries = memo != nullptr ? memo->entries_for(&noise, (count + 3) / 4) : nullptr;
  if (within_reach(noise, x, y, z)) return lane_octaves_avx512<false>(noise, count, x, y, z, entries);
  if (within(noise.wrapped_reach, x, y, z)) return lane_octaves_avx512<true>(noise, count, x, y, z, entries);
  return sample_baseline(noise, x, y, z);
}

}  // namespace

double sample_avx2(const NormalNoise& noise, double x, double y, double z) {
  return sample_avx2_body(noise, x, y, z, nullptr);
}
double sample_avx512(const NormalNoise& noise, double x, double y, double z) {
  return sample_avx512_body(noise, x, y, z, nullptr);
}
double sample_avx2(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo& memo) {
  return sample_avx2_body(noise, x, y, z, &memo);
}
double sample_avx512(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo& memo) {
  return sample_avx512_body(noise, x, y, z, &memo);
}

}  // namespace normal_noise_detail

double normal_noise_sample(const NormalNoise& noise, double x, double y, double z) {
  if (noise_uses_avx512()) return normal_noise_detail::sample_avx512(noise, x, y, z);
  return noise_uses_avx2() ? normal_noise_detail::sample_avx2(noise, x, y, z)
                           : normal_noise_detail::sample_baseline(noise, x, y, z);
}

double normal_noise_sample(const NormalNoise& noise, double x, double y, double z, NoiseCornerMemo& memo) {
  if (noise_uses_avx512()) return normal_noise_detail::sample_avx512(noise, x, y, z, memo);
  return noise_uses_avx2() ? normal_noise_detail::sample_avx2(noise, x, y, z, memo)
                           : normal_noise_detail::sample_baseline(noise, x, y, z);
}

}  // namespace vrl::wg
