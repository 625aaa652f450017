/*
 * Replaces characters outside a small ASCII set with "-", one decoded character at a time.
 */
#include "platform/name_chars.h"

#include "platform/utf8.h"

namespace vrl {

namespace {

bool keeps(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.' ||
         c == U'_';
}

}  // namespace

std::string sanitize_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // The loop has no step of its own: decode_utf8_at must move `at` forward.
    const char32_t c = decode_utf8_at(text, at);
    out.push_back(keeps(c) ? static_cast<char>(c) : '-');
  }
  return out;
}

}  // namespace vrl
