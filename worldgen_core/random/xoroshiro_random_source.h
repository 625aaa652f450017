/*
 * Advances a two-word state and derives every kind of draw from next_long. A draw costs one step,
 * except that next_int may take more when it rejects, so the order and kind of calls decide all
 * later values.
 */
#pragma once
// Xoroshiro128++, the generator of modern worldgen settings.
#include <bit>
#include <cstdint>

namespace vrl::wg {

class XoroshiroRandomSource {
 public:
  XoroshiroRandomSource(std::uint64_t low, std::uint64_t high) : low_(low), high_(high) {}

  std::uint64_t low() const { return low_; }
  std::uint64_t high() const { return high_; }

  std::uint64_t next_long() {
    const std::uint64_t s0 = low_;
    std::uint64_t s1 = high_;
    const std::uint64_t result = std::rotl(s0 + s1, 17) + s0;
    // Both new state words need the XORed s1, while the result above needs the old pair.
    s1 ^= s0;
    low_ = std::rotl(s0, 49) ^ s1 ^ (s1 << 21);
    high_ = std::rotl(s1, 28);
    return result;
  }

  // The top 24 bits times 2^-24: exact in a float and always below 1.
  double next_float() { return static_cast<double>(static_cast<float>(next_long() >> 40) * 5.9604645e-8f); }
  // The top 53 bits times 2^-53, likewise below 1.
  double next_double() { return static_cast<double>(next_long() >> 11) * 1.1102230246251565e-16; }

  // Lemire's multiply-and-reject method.
  std::uint32_t next_int(std::uint32_t bound) {
    std::uint64_t product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next_long())) * bound;
    std::uint32_t low = static_cast<std::uint32_t>(product);
    // Also keeps bound 0 away from the modulo below.
    if (low < bound) {
      // This is 2^32 mod bound. For bound 7 it is 4, so low halves 0 to 3 are redrawn, which
      // leaves each result equally likely.
      const std::uint32_t threshold = (0u - bound) % bound;
      while (low < threshold) {
        product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next_long())) * bound;
        low = static_cast<std::uint32_t>(product);
      }
    }
    return static_cast<std::uint32_t>(product >> 32);
  }

  void skip(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) next_long();
  }

 private:
  std::uint64_t low_;
  std::uint64_t high_;
};

// The game's 128-bit seed upgrade of a 64-bit world seed.
XoroshiroRandomSource xoroshiro_from_seed(std::int64_t seed);

}  // namespace vrl::wg
