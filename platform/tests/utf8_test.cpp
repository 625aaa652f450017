#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrl {
namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < text.size();) points.push_back(decode_utf8_at(text, pos));
  return points;
}

// Every byte is read once: a byte that does not begin a complete sequence is
// one U+FFFD and the next byte starts afresh.
TEST(DecodeUtf8, ReadsSequencesAndReplacesEachBadByte) {
  const struct {
    std::string text;
    std::vector<char32_t> points;
  } cases[] = {
      {"a", {U'a'}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x80\x83", {0x2003}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xC3", {0xFFFD}},              // cut short at the end
      {"\xE2\x80", {0xFFFD, 0xFFFD}},  // cut short: the lead, then a stray continuation
      {"\xC3(", {0xFFFD, U'('}},       // not followed by a continuation byte
      {"\x80z", {0xFFFD, U'z'}},       // a continuation byte alone
      {"\xFF\xFE", {0xFFFD, 0xFFFD}},  // never a lead byte
      {"\xF0\x9F\x98"
       "a",
       {0xFFFD, 0xFFFD, 0xFFFD, U'a'}},
  };
  for (const auto& c : cases) EXPECT_EQ(code_points(c.text), c.points) << c.text;
}

// Well-formed text passes as it is, multi-byte sequences included; each
// byte that is not UTF-8 becomes the three bytes of U+FFFD.
TEST(Utf8TextLossy, KeepsTextAndReplacesEachBadByte) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"mods/a.jar", "mods/a.jar"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_text_lossy(c.bytes), c.text) << c.bytes;
}

TEST(TrimUnicodeWhiteSpace, TrimsTheWhiteSpacePropertyAtBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {" a b ", "a b"},
      {"\t\n\v\f\r", ""},
      {"", ""},
      {"\xC2\x85"
       "42\xC2\x85",
       "42"},  // NEL is white space
      {"\xEF\xBB\xBF"
       "42",
       "\xEF\xBB\xBF"
       "42"},                              // a byte-order mark is not
      {"\xE3\x80\x80x\xE2\x80\xA9", "x"},  // ideographic space, paragraph separator
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},               // zero-width space is not
      {" \xC3 ", "\xC3"},  // a bad byte is kept
      {"x\xC2", "x\xC2"},  // a lead byte cut short stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace vrl
