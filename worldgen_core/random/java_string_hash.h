#pragma once
// Java's String.hashCode, which the game uses to key legacy generators by
// name and to turn a seed text that is not a number into a seed.
#include <cstdint>
#include <string_view>

namespace vrl::wg {

// h = h * 31 + unit over the UTF-16 code units of the UTF-8 text, wrapping
// in 32 bits.
std::int32_t java_string_hash(std::string_view utf8);

}  // namespace vrl::wg
