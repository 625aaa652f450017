#pragma once
// Hands out generators keyed by a name (or a block position), so that a
// noise's generator depends only on the factory and the name.
#include <cstdint>
#include <string_view>

#include "worldgen_core/random/legacy_random.h"
#include "worldgen_core/random/random_generator.h"
#include "worldgen_core/random/xoroshiro_random_source.h"

namespace vrl::wg {

class PositionalRandomFactory {
 public:
  static PositionalRandomFactory legacy(std::int64_t seed_word) {
    return {true, static_cast<std::uint64_t>(seed_word), 0};
  }
  static PositionalRandomFactory xoroshiro(std::uint64_t low, std::uint64_t high) { return {false, low, high}; }

  bool is_legacy() const { return legacy_; }
  // Legacy: the seed word; Xoroshiro: the low word.
  std::uint64_t seed_word() const { return low_; }
  std::uint64_t low_word() const { return low_; }
  std::uint64_t high_word() const { return high_; }

  RandomGenerator from_hash_of(std::string_view name) const;
  RandomGenerator at(std::int32_t x, std::int32_t y, std::int32_t z) const;

 private:
  PositionalRandomFactory(bool legacy, std::uint64_t low, std::uint64_t high)
      : legacy_(legacy), low_(low), high_(high) {}
  bool legacy_;
  std::uint64_t low_;
  std::uint64_t high_;
};

// The factory of a world seed; `legacy` follows the settings'
// legacy_random_source flag.
PositionalRandomFactory derive_positional_factory(std::int64_t world_seed, bool legacy);

// The generator for a name: the MD5 words of the UTF-8 name XOR the factory.
XoroshiroRandomSource xoroshiro_from_hash_of(std::uint64_t factory_low, std::uint64_t factory_high,
                                             std::string_view name);

// The game keys legacy generators by Java's String.hashCode (over UTF-16
// code units), sign-extended and XORed with the factory's seed word.
LegacyRandom legacy_random_from_hash_of(std::int64_t factory_seed_word, std::string_view name);

}  // namespace vrl::wg
