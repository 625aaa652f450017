#pragma once
// Java-style numeric conversions the game relies on, shared by the whole
// worldgen core. Java's casts saturate and map NaN to 0; its integer
// arithmetic wraps, which we spell out with unsigned arithmetic.
#include <cmath>
#include <cstdint>

namespace vrl::wg {

// Floor of a double as a signed 32-bit integer, saturating, NaN giving 0.
// Written without branches: it sits on the hottest path of every noise.
inline std::int32_t floor_to_int32(double value) {
  double floored = std::floor(value);
  floored = floored == floored ? floored : 0.0;
  floored = floored < -2147483648.0 ? -2147483648.0 : floored;
  floored = floored > 2147483647.0 ? 2147483647.0 : floored;
  return static_cast<std::int32_t>(floored);
}

// The only route from float coordinates to block, quart and chunk
// coordinates: non-finite gives 0; otherwise truncate toward zero, reduce
// modulo 2^32 and read the low 32 bits as a signed integer.
inline std::int32_t wrap_to_int32(double value) {
  // Inside the 32-bit range truncation alone gives the same integer (NaN
  // fails both tests).
  if (value > -2147483649.0 && value < 2147483648.0) [[likely]]
    return static_cast<std::int32_t>(value);
  if (!std::isfinite(value)) return 0;
  double reduced = std::fmod(std::trunc(value), 4294967296.0);  // exact
  if (reduced < 0) reduced += 4294967296.0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(reduced));
}

// Wrapping 32-bit arithmetic as Java's int does it.
inline std::int32_t wrapping_add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The game's per-block seed (Mth.getSeed): a mix of the three block
// coordinates, used by positional generators at a block.
inline std::int64_t block_position_seed(std::int32_t x, std::int32_t y, std::int32_t z) {
  const std::uint64_t l = static_cast<std::uint64_t>(static_cast<std::int64_t>(wrapping_mul32(x, 3129871))) ^
                          (static_cast<std::uint64_t>(static_cast<std::int64_t>(z)) * 116129781ULL) ^
                          static_cast<std::uint64_t>(static_cast<std::int64_t>(y));
  const std::uint64_t mixed = l * l * 42317861ULL + l * 11ULL;
  return static_cast<std::int64_t>(mixed) >> 16;  // arithmetic, as Java's >>
}

}  // namespace vrl::wg
