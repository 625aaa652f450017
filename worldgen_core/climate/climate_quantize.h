#pragma once
// The game compares climate in fixed point: each value goes through a
// float, is scaled by 10^4 in float and truncated to a 64-bit integer.
#include <cmath>
#include <cstdint>
#include <limits>

namespace vrl::wg {

// Java's (long) cast of a float: NaN gives 0, out-of-range values saturate.
inline std::int64_t float_to_long_saturating(float value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable as a float.
  constexpr float two_pow_63 = 9223372036854775808.0f;
  if (value >= two_pow_63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -two_pow_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// (long)((float)value * 10000.0f), the game's climate quantisation for
// both targets and parameters.
inline std::int64_t quantize_climate_value(double value) {
  const float narrowed = static_cast<float>(value);
  return float_to_long_saturating(narrowed * 10000.0f);
}

}  // namespace vrl::wg
