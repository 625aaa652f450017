#pragma once
#include <string>
#include <string_view>

namespace vrl {

// One output character per input character: ASCII letters, digits, "-", "."
// and "_" stay (case kept); every other character, and every byte that is
// not UTF-8, becomes "-". Used where a text names a folder or a file.
std::string sanitize_name_chars(std::string_view text);

}  // namespace vrl
