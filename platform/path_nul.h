#pragma once
// A text that is to name a file and holds a NUL character: every system call
// takes a path up to its first NUL, so the text would name another file than
// the one given ("a" for "a\0b.db"). Such a text is refused before any call
// sees it.
#include <string_view>

namespace vrl {

inline constexpr std::string_view kPathHoldsNul = "the path holds a NUL character";

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace vrl
