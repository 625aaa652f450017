/*
 * Checks UTF-8, decodes it one code point at a time and trims Unicode white space. decode_utf8_at
 * is the shared step: each call moves pos forward by at least one byte, so the loops in
 * utf8_text_lossy and trim_unicode_white_space end on any input. utf8_text_lossy copies text that
 * passes is_valid_utf8 and otherwise decodes and re-encodes it.
 */
#include "platform/utf8.h"

namespace vrl {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    // These bounds apply to the second byte only. They shut out overlong forms after E0 and F0,
    // surrogates after ED and values above U+10FFFF after F4.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= extra; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += extra + 1;
  }
  return true;
}

// pos must be below text.size(), as the lead byte is read without a check. A failed sequence moves
// pos by one byte only, so E2 80 at the end of a text gives two replacement characters.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  const std::size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
  if (extra == 0 || pos + extra >= text.size()) {
    ++pos;
    return kReplacementCharacter;
  }
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x3F >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kReplacementCharacter;
    }
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  pos += extra + 1;
  return code;
}

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string utf8_text_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(text, decode_utf8_at(bytes, pos));
  return text;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // begin equal to text.size() means that nothing has been kept yet; end is the position after the
  // last character kept. " a b " gives 1 and 4, hence substr(1, 3). White space alone leaves begin
  // above end, which yields an empty view.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_unicode_white_space(decode_utf8_at(text, pos))) continue;
    if (begin == text.size()) begin = start;
    end = pos;
  }
  return begin < end ? text.substr(begin, end - begin) : text.substr(0, 0);
}

}  // namespace vrl
