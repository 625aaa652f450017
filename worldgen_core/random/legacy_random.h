#pragma once
// The game's legacy 48-bit linear congruential generator (java.util.Random's
// arithmetic). Used for legacy worldgen settings and a few special noises.
#include <cstdint>

namespace vrl::wg {

class LegacyRandom {
 public:
  static constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
  static constexpr std::uint64_t kAddend = 11;
  static constexpr std::uint64_t kMask = (1ULL << 48) - 1;

  // Takes the seed word as stored (already scrambled, 48 bits).
  static LegacyRandom from_state(std::uint64_t state) { return LegacyRandom(state & kMask); }

  std::uint64_t state() const { return seed_; }

  // The top `bits` bits of the next 48-bit state, as Java's next(bits).
  std::int32_t next_bits(int bits) {
    seed_ = (seed_ * kMultiplier + kAddend) & kMask;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seed_ >> (48 - bits)));
  }

  double next_float() { return static_cast<double>(static_cast<float>(next_bits(24)) * 5.9604645e-8f); }

  // 26 bits of one step and 27 of the next, times 2^-53.
  double next_double() {
    const std::int64_t high = next_bits(26);
    const std::int64_t low = next_bits(27);
    return static_cast<double>((high << 27) + low) * static_cast<double>(1.110223e-16f);
  }

  // Java's nextInt(bound): powers of two take the top bits; any other bound
  // redraws while the draw falls in the last partial range.
  std::int32_t next_int(std::int32_t bound) {
    const std::uint32_t ubound = static_cast<std::uint32_t>(bound);
    if ((ubound & (ubound - 1)) == 0) {
      return static_cast<std::int32_t>((static_cast<std::int64_t>(bound) * next_bits(31)) >> 31);
    }
    const std::uint32_t limit = ubound - 1;
    for (;;) {
      const std::int32_t draw = next_bits(31);
      const std::int32_t value = draw % bound;
      if (static_cast<std::int32_t>(static_cast<std::uint32_t>(draw) - static_cast<std::uint32_t>(value) + limit) >=
          0) {
        return value;
      }
    }
  }

  std::int64_t next_long() {
    const std::int64_t high = next_bits(32);
    const std::int64_t low = next_bits(32);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) + static_cast<std::uint64_t>(low));
  }

  void skip(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) seed_ = (seed_ * kMultiplier + kAddend) & kMask;
  }

 private:
  explicit LegacyRandom(std::uint64_t state) : seed_(state) {}
  std::uint64_t seed_;
};

inline LegacyRandom legacy_random_from_seed(std::int64_t seed) {
  return LegacyRandom::from_state(static_cast<std::uint64_t>(seed) ^ LegacyRandom::kMultiplier);
}

}  // namespace vrl::wg
