/*
 * Hashes text one code point at a time in unsigned arithmetic, so overflow wraps; empty text gives
 * 0.
 */
#include "worldgen_core/random/java_string_hash.h"

#include "platform/utf8.h"

namespace vrl::wg {

std::int32_t java_string_hash(std::string_view utf8) {
  std::uint32_t hash = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t code = decode_utf8_at(utf8, pos);
    if (code >= 0x10000) {
      // A surrogate pair, as Java stores the code point.
      const char32_t offset = code - 0x10000;
      // For U+1F600 the offset is 0xF600, giving the units 0xD83D and then 0xDE00.
      hash = hash * 31 + static_cast<std::uint32_t>(0xD800 + (offset >> 10));
      hash = hash * 31 + static_cast<std::uint32_t>(0xDC00 + (offset & 0x3FF));
    } else {
      hash = hash * 31 + static_cast<std::uint32_t>(code);
    }
  }
  return static_cast<std::int32_t>(hash);
}

}  // namespace vrl::wg
