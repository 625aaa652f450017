#pragma once
// Java long arithmetic: two's complement wrap instead of overflow.
#include <cstdint>

namespace vrl::wg {

inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// Math.abs(long): the most negative value stays itself.
inline std::int64_t wrap_abs(std::int64_t a) { return a < 0 ? wrap_sub(0, a) : a; }

}  // namespace vrl::wg
