#pragma once
// The squared climate distance on a compact form of the boxes: 32-bit
// lanes, eight per side (the seventh dimension is the offset, the eighth a
// zero pad), computed with SSE4.1. It equals the exact 64-bit distance
// whenever every value lies within +-2^29 and each min <= max: then each
// excess is at most 2^30, so no step can wrap and the excess is simply the
// largest of (t - max, min - t, 0).
#include <cstdint>

#include <smmintrin.h>

#include "worldgen_core/climate/climate_point.h"

namespace vrl::wg {

inline constexpr std::int64_t kCompactClimateLimit = std::int64_t{1} << 29;

struct alignas(64) CompactClimateBox {
  std::int32_t min[8];
  std::int32_t max[8];
};

struct alignas(32) CompactClimateTarget {
  std::int32_t value[8];
};

inline bool fits_compact(std::int64_t value) { return value >= -kCompactClimateLimit && value <= kCompactClimateLimit; }

inline std::int64_t compact_climate_distance(const CompactClimateBox& box, const CompactClimateTarget& target) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int half = 0; half < 2; ++half) {
    const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(target.value + 4 * half));
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(box.min + 4 * half));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(box.max + 4 * half));
    const __m128i excess = _mm_max_epi32(_mm_max_epi32(_mm_sub_epi32(t, hi), _mm_sub_epi32(lo, t)), zero);
    // Lanes 0 and 2, then 1 and 3, squared into 64 bits.
    sum = _mm_add_epi64(sum, _mm_mul_epu32(excess, excess));
    const __m128i odd = _mm_srli_epi64(excess, 32);
    sum = _mm_add_epi64(sum, _mm_mul_epu32(odd, odd));
  }
  return _mm_cvtsi128_si64(sum) + _mm_extract_epi64(sum, 1);
}

}  // namespace vrl::wg
