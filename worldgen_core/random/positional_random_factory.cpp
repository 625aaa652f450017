/*
 * Turns one generator into a factory of many: a fork draws the key, and each name or block
 * position is then mixed into that key by XOR. Lookups draw nothing from the factory, so their
 * order does not affect the results. Legacy factories use low_ alone, the others both words.
 */
#include "worldgen_core/random/positional_random_factory.h"

#include "platform/digest.h"
#include "worldgen_core/random/java_math.h"
#include "worldgen_core/random/java_string_hash.h"

namespace vrl::wg {
namespace {

std::uint64_t big_endian_word(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  // The first byte ends up in the top bits whatever the machine's byte order.
  for (int i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

}  // namespace

XoroshiroRandomSource xoroshiro_from_hash_of(std::uint64_t factory_low, std::uint64_t factory_high,
                                             std::string_view name) {
  const auto digest = digest::md5(name);
  return XoroshiroRandomSource(big_endian_word(digest.data()) ^ factory_low,
                               big_endian_word(digest.data() + 8) ^ factory_high);
}

LegacyRandom legacy_random_from_hash_of(std::int64_t factory_seed_word, std::string_view name) {
  // The hash is sign-extended first, so a negative one also flips the upper 32 bits of the factory
  // word.
  return legacy_random_from_seed(static_cast<std::int64_t>(java_string_hash(name)) ^ factory_seed_word);
}

RandomGenerator PositionalRandomFactory::from_hash_of(std::string_view name) const {
  if (legacy_) return legacy_random_from_hash_of(static_cast<std::int64_t>(low_), name);
  return xoroshiro_from_hash_of(low_, high_, name);
}

RandomGenerator PositionalRandomFactory::at(std::int32_t x, std::int32_t y, std::int32_t z) const {
  const std::uint64_t position = static_cast<std::uint64_t>(block_position_seed(x, y, z));
  if (legacy_) return legacy_random_from_seed(static_cast<std::int64_t>(position ^ low_));
  // Only the low word takes the position; the high word passes through unchanged.
  return XoroshiroRandomSource(position ^ low_, high_);
}

PositionalRandomFactory RandomGenerator::fork_positional() {
  if (auto* legacy = std::get_if<LegacyRandom>(&source_)) return PositionalRandomFactory::legacy(legacy->next_long());
  auto& xoroshiro = std::get<XoroshiroRandomSource>(source_);
  // Separate statements fix which draw is low; as arguments of one call their order would be
  // unspecified.
  const std::uint64_t low = xoroshiro.next_long();
  const std::uint64_t high = xoroshiro.next_long();
  return PositionalRandomFactory::xoroshiro(low, high);
}

PositionalRandomFactory derive_positional_factory(std::int64_t world_seed, bool legacy) {
  if (legacy) return RandomGenerator(legacy_random_from_seed(world_seed)).fork_positional();
  return RandomGenerator(xoroshiro_from_seed(world_seed)).fork_positional();
}

}  // namespace vrl::wg
