#include "worldgen_core/random/positional_random_factory.h"

#include "platform/digest.h"
#include "worldgen_core/random/java_math.h"

namespace vrl::wg {
namespace {

std::uint64_t big_endian_word(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// Decodes one UTF-8 sequence at `pos`; malformed input gives U+FFFD for one
// byte, as Java's decoder replaces it.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  int length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  pos += length;
  return code;
}

}  // namespace

std::int32_t java_string_hash(std::string_view utf8) {
  std::uint32_t hash = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t code = decode_utf8(utf8, pos);
    if (code >= 0x10000) {
      const char32_t offset = code - 0x10000;
      hash = hash * 31 + static_cast<std::uint32_t>(0xD800 + (offset >> 10));
      hash = hash * 31 + static_cast<std::uint32_t>(0xDC00 + (offset & 0x3FF));
    } else {
      hash = hash * 31 + static_cast<std::uint32_t>(code);
    }
  }
  return static_cast<std::int32_t>(hash);
}

XoroshiroRandomSource xoroshiro_from_hash_of(std::uint64_t factory_low, std::uint64_t factory_high, std::string_view name) {
  const auto digest = digest::md5(name);
  return XoroshiroRandomSource(big_endian_word(digest.data()) ^ factory_low, big_endian_word(digest.data() + 8) ^ factory_high);
}

LegacyRandom legacy_random_from_hash_of(std::int64_t factory_seed_word, std::string_view name) {
  return legacy_random_from_seed(static_cast<std::int64_t>(java_string_hash(name)) ^ factory_seed_word);
}

RandomGenerator PositionalRandomFactory::from_hash_of(std::string_view name) const {
  if (legacy_) return legacy_random_from_hash_of(static_cast<std::int64_t>(low_), name);
  return xoroshiro_from_hash_of(low_, high_, name);
}

RandomGenerator PositionalRandomFactory::at(std::int32_t x, std::int32_t y, std::int32_t z) const {
  const std::uint64_t position = static_cast<std::uint64_t>(block_position_seed(x, y, z));
  if (legacy_) return legacy_random_from_seed(static_cast<std::int64_t>(position ^ low_));
  return XoroshiroRandomSource(position ^ low_, high_);
}

PositionalRandomFactory RandomGenerator::fork_positional() {
  if (auto* legacy = std::get_if<LegacyRandom>(&source_)) return PositionalRandomFactory::legacy(legacy->next_long());
  auto& xoroshiro = std::get<XoroshiroRandomSource>(source_);
  const std::uint64_t low = xoroshiro.next_long();
  const std::uint64_t high = xoroshiro.next_long();
  return PositionalRandomFactory::xoroshiro(low, high);
}

PositionalRandomFactory derive_positional_factory(std::int64_t world_seed, bool legacy) {
  if (legacy) return RandomGenerator(legacy_random_from_seed(world_seed)).fork_positional();
  return RandomGenerator(xoroshiro_from_seed(world_seed)).fork_positional();
}

}  // namespace vrl::wg
