/*
 * Reads worldgen JSON in up to three attempts, each more lenient than the last: the text as given,
 * then without line comments, then without trailing commas as well. Both removals share one
 * walker, which tracks whether it is inside a string and hands the bytes outside to a callback
 * that appends text and may skip ahead.
 */
#include "worldgen_core/sources/json_resource.h"

#include "platform/json_io.h"
#include "platform/utf8.h"

namespace vrl::wg {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
      // An escaped byte is copied together with its backslash, so an escaped quote does not end
      // the string.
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
    // The callback returns the index of the last byte it used up; the loop then steps past it.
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
      // Looks past white space for a closing bracket: "[1, ]" becomes "[1 ]", but "[1,,]" becomes
      // "[1,]" and still fails to parse.
      std::size_t j = i + 1;
      while (j < t.size()) {
        std::size_t next = j;
        if (!is_unicode_white_space(decode_utf8_at(t, next))) break;
        j = next;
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
  // Comments must go first, since one may stand between a comma and its closing bracket.
  return parse_json_strict(strip_trailing_commas(without_comments));
}

}  // namespace vrl::wg
