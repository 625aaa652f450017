#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vrl {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// The code point of the UTF-8 sequence at `pos`, moving `pos` past it. A
// byte that does not begin a complete sequence reads as U+FFFD and is passed
// alone, so that every byte of any input is read once.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);

// `bytes` as UTF-8 text: every sequence that is not UTF-8 becomes U+FFFD.
std::string utf8_text_lossy(std::string_view bytes);

// Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without the Unicode white space (the White_Space property, as
// UTF-8) at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vrl
