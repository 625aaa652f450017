#pragma once
// The climate distance on the narrowest form of the boxes, for the search's
// hot loop: 16-bit lanes, eight per side (seven dimensions and a zero pad),
// so that one SSE register holds a whole side and six children take a
// handful of instructions. Values are stored biased by 2^15 as unsigned, so
// that a saturating unsigned subtraction gives each excess directly
// (min <= max leaves at most one side non-zero).
//
// Each excess is capped at kNarrowExcessCap so that the sum of squares fits
// a signed 32-bit lane. The capped sum never exceeds the exact distance and
// equals it whenever it is below kNarrowExactBound: a capped excess alone
// would reach that bound. So every comparison against a bound below
// kNarrowExactBound sees exact distances, and a box the capped sum puts at or
// beyond such a bound lies there in truth.
#include <cstdint>
#include <limits>

#include <smmintrin.h>

#include "worldgen_core/climate/climate_point.h"

namespace vrl::wg {

inline constexpr std::int32_t kNarrowExcessCap = 17000;
inline constexpr std::int32_t kNarrowExactBound = kNarrowExcessCap * kNarrowExcessCap;
static_assert(std::int64_t{kClimateDimensions} * kNarrowExactBound <= std::numeric_limits<std::int32_t>::max());

// Six children per node; the batch below reads that many boxes from the first.
inline constexpr int kNarrowBatch = 6;

struct alignas(32) NarrowClimateBox {
  std::uint16_t min[8];
  std::uint16_t max[8];
};

inline bool fits_narrow(std::int64_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
}

inline constexpr std::int32_t kNarrowBias = 32768;
inline std::uint16_t to_narrow(std::int64_t value) { return static_cast<std::uint16_t>(value + kNarrowBias); }
inline std::int32_t from_narrow(std::uint16_t lane) { return std::int32_t{lane} - kNarrowBias; }

// A target in the narrow form into `narrow`, its offset (seventh value)
// taken as 0 like the pad; false when one of its six values does not fit.
inline bool narrow_target(const QuantizedTarget& target, __m128i& narrow) {
  static_assert(kClimateDimensions == 7);
  const __m128i bias = _mm_set1_epi64x(kNarrowBias);
  const auto biased_pair = [&](int first) {
    return _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(target.data() + first)), bias);
  };
  const __m128i pairs[3] = {biased_pair(0), biased_pair(2), biased_pair(4)};
  // Fits when every biased value lies in [0, 2^16).
  const __m128i high = _mm_or_si128(_mm_or_si128(pairs[0], pairs[1]), pairs[2]);
  if (!_mm_testz_si128(high, _mm_set1_epi64x(~std::int64_t{0xFFFF}))) return false;
  // The low 32 bits of each, four by four, then narrowed to 16.
  const auto lows = [](__m128i a, __m128i b) {
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0b1000), _mm_shuffle_epi32(b, 0b1000));
  };
  narrow = _mm_packus_epi32(lows(pairs[0], pairs[1]), lows(pairs[2], bias));
  return true;
}

// The capped squares of one box, summed pairwise into four 32-bit lanes.
inline __m128i narrow_square_pairs(const NarrowClimateBox& box, __m128i target) {
  const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(box.min));
  const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(box.max));
  const __m128i excess = _mm_or_si128(_mm_subs_epu16(target, hi), _mm_subs_epu16(lo, target));
  const __m128i capped = _mm_min_epu16(excess, _mm_set1_epi16(static_cast<std::int16_t>(kNarrowExcessCap)));
  return _mm_madd_epi16(capped, capped);
}

inline std::int32_t narrow_climate_distance(const NarrowClimateBox& box, __m128i target) {
  __m128i sum = narrow_square_pairs(box, target);
  sum = _mm_hadd_epi32(sum, sum);
  sum = _mm_hadd_epi32(sum, sum);
  return _mm_cvtsi128_si32(sum);
}

// The capped distances of boxes[0..5] into distance[0..5] (lanes 6 and 7
// repeat 4 and 5), and a bit per box whose distance is below `bound`.
inline unsigned narrow_climate_distances(const NarrowClimateBox* boxes, __m128i target, std::int32_t bound,
                                         std::int32_t* distance) {
  static_assert(kNarrowBatch == 6);
  const __m128i first =
      _mm_hadd_epi32(_mm_hadd_epi32(narrow_square_pairs(boxes[0], target), narrow_square_pairs(boxes[1], target)),
                     _mm_hadd_epi32(narrow_square_pairs(boxes[2], target), narrow_square_pairs(boxes[3], target)));
  const __m128i last_pair =
      _mm_hadd_epi32(narrow_square_pairs(boxes[4], target), narrow_square_pairs(boxes[5], target));
  const __m128i second = _mm_hadd_epi32(last_pair, last_pair);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(distance), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(distance + 4), second);
  const __m128i limit = _mm_set1_epi32(bound);
  const unsigned low = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(limit, first))));
  const unsigned high = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(limit, second))));
  return (low | high << 4) & 0x3Fu;
}

}  // namespace vrl::wg
