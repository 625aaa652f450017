#pragma once
// Fills the "{}" places of a message pattern with the given texts, in order
// (the compiler here has no std::format).
#include <initializer_list>
#include <string>
#include <string_view>

namespace vrl::wg {

inline std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace vrl::wg
