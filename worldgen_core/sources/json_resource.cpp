#include "worldgen_core/sources/json_resource.h"

#include <cstdint>

namespace vrl::wg {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Decodes one UTF-8 code point at pos; a malformed sequence counts as one
// byte that is not white space.
std::uint32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
  if (extra == 0 || pos + extra >= text.size()) return 0xFFFD;
  std::uint32_t code = lead & (0x3F >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  length = extra + 1;
  return code;
}

// Unicode's White_Space property.
bool is_unicode_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Walks the text, telling the visitor for each byte outside strings; bytes
// inside strings (quotes included) are copied unchanged.
template <typename OutsideString>
std::string rewrite_outside_strings(std::string_view text, OutsideString outside) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      continue;
    }
    i = outside(text, i, out);
  }
  return out;
}

}  // namespace

std::string strip_line_comments(std::string_view text) {
  return rewrite_outside_strings(text, [](std::string_view t, std::size_t i, std::string& out) {
    if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      std::size_t end = t.find('\n', i);
      if (end == std::string_view::npos) return t.size() - 1;
      return end - 1;  // the line feed itself is kept by the next step
    }
    out += t[i];
    return i;
  });
}

std::string strip_trailing_commas(std::string_view text) {
  return rewrite_outside_strings(text, [](std::string_view t, std::size_t i, std::string& out) {
    if (t[i] == ',') {
      std::size_t j = i + 1;
      while (j < t.size()) {
        std::size_t length = 1;
        std::uint32_t c = decode_at(t, j, length);
        if (!is_unicode_white_space(c)) break;
        j += length;
      }
      if (j < t.size() && (t[j] == '}' || t[j] == ']')) return i;
    }
    out += t[i];
    return i;
  });
}

Result<json::SortedJson> parse_json_strict(std::string_view text) {
  json::ParseLimits limits;
  limits.max_depth = kMaxResourceDepth;
  limits.max_bytes = 64u * 1024u * 1024u;
  return json::parse_sorted(text, limits);
}

Result<json::SortedJson> parse_json_resource(std::string_view bytes) {
  while (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  auto strict = parse_json_strict(bytes);
  if (strict) return strict;
  std::string without_comments = strip_line_comments(bytes);
  auto second = parse_json_strict(without_comments);
  if (second) return second;
  return parse_json_strict(strip_trailing_commas(without_comments));
}

}  // namespace vrl::wg
