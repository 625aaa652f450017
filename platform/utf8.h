#pragma once
#include <string_view>

namespace vrl {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// `text` without the Unicode white space (the White_Space property, as
// UTF-8) at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vrl
