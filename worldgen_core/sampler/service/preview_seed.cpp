/*
 * Reads seed text in stages: the bytes are decoded to code points, white space is cut from both
 * ends, and the rest is parsed as a decimal or, failing that, hashed. Decoding comes first because
 * trimming and hashing both work on code points. No text is refused; malformed bytes are replaced
 * and the result is still a number.
 */
#include "worldgen_core/sampler/service/preview_seed.h"

#include <cstddef>
#include <vector>

namespace vrl::wg {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of UTF-8 text; a malformed sequence reads as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up gets length 0 and is
    // replaced on its own.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // The shifted mask keeps the lead's payload bits: for length 2, 0x7F >> 2 is 0x1F, five bits.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      point = (point << 6) | (next & 0x3F);
    }
    out.push_back(valid ? point : kReplacement);
    // After a bad sequence only its lead is skipped, so a good character right behind it is still
    // decoded.
    i += valid ? length : 1;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool parse_decimal(const std::vector<char32_t>& text, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A lone sign has no digits and falls through to the hash.
  if (i == text.size()) return false;
  // Accumulate as a negative number so the smallest value fits.
  std::int64_t accumulated = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const std::int64_t digit = static_cast<std::int64_t>(text[i] - '0');
    // Tested before multiplying, since signed overflow is undefined: at -922337203685477580 a
    // digit 8 still fits and gives INT64_MIN, a 9 does not.
    if (accumulated < (INT64_MIN + digit) / 10) return false;
    accumulated = accumulated * 10 - digit;
  }
  if (!negative) {
    if (accumulated == INT64_MIN) return false;
    accumulated = -accumulated;
  }
  value = accumulated;
  return true;
}

std::int64_t string_hash(const std::vector<char32_t>& text) {
  std::uint32_t h = 0;
  auto add_unit = [&](std::uint32_t unit) { h = h * 31u + unit; };
  for (char32_t point : text) {
    if (point >= 0x10000) {
      const std::uint32_t offset = point - 0x10000;
      // Above U+FFFF a point counts as two UTF-16 units: U+1F600 adds 0xD83D, then 0xDE00.
      add_unit(0xD800 + (offset >> 10));
      add_unit(0xDC00 + (offset & 0x3FF));
    } else {
      add_unit(point);
    }
  }
  // The cast to 32 bits gives the sign before widening: 0xFFFFFFFF becomes -1.
  return static_cast<std::int32_t>(h);
}

}  // namespace

std::int64_t preview_seed_from_text(std::string_view text) {
  std::vector<char32_t> points = decode_utf8(text);
  std::size_t begin = 0, end = points.size();
  while (begin < end && is_unicode_white_space(points[begin])) ++begin;
  while (end > begin && is_unicode_white_space(points[end - 1])) --end;
  const std::vector<char32_t> trimmed(points.begin() + static_cast<std::ptrdiff_t>(begin),
                                      points.begin() + static_cast<std::ptrdiff_t>(end));
  if (trimmed.empty()) return 0;
  std::int64_t value = 0;
  if (parse_decimal(trimmed, value)) return value;
  return string_hash(trimmed);
}

}  // namespace vrl::wg
