// The strict base64 decoder: the padded standard form only, and where a
// text breaks it.
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vrl {
namespace {

// Copies byte for byte, taking the length from the vector, so zero and high bytes survive and the
// result compares directly with the literals in the case tables.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Covers each padding length and both non-letter symbols. "QUI=" holds the values 16, 20 and 8, or
// 010000 010100 001000: the first sixteen bits are "AB" and the two left over are zero.
TEST(Base64, DecodesThePaddedStandardForm) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64_padded(c.text);
    // Has to stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(text_of(*decoded), c.bytes) << c.text;
  }
}

// The position is that of the first character that breaks the form, so "QQ=A" is blamed on the
// early '=' at 2 and not on the 'A' after it. In "QR==" the 'R' is 17, or 010001; its last four
// bits are cut by the padding and are not zero, hence character 1.
TEST(Base64, RefusesEveryOtherFormAndSaysWhere) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"QQ", "base64 text of 2 characters is not padded to a multiple of 4"},
      {"QUJDQQ", "base64 text of 6 characters is not padded to a multiple of 4"},
      {"QUJ*", "invalid base64 at character 3"},
      {" QUJDQUI", "invalid base64 at character 0"},
      {"QUJDQUJ\n", "invalid base64 at character 7"},
      {"QUJD\n\n\n\n", "invalid base64 at character 4"},
      {"QU\nJDQUJ", "invalid base64 at character 2"},
      {"QUJD-UJD", "invalid base64 at character 4"},
      {"data:QUJ", "invalid base64 at character 4"},
      {std::string("QU\0D", 4), "invalid base64 at character 2"},
      {"QUJD\xC3\xA9QQ", "invalid base64 at character 4"},
      // Padding only at the end, and at most two.
      {"QQ==QUJD", "invalid base64 at character 2"},
      {"QUJD=UJD", "invalid base64 at character 4"},
      {"QQ=A", "invalid base64 at character 2"},
      {"Q===", "invalid base64 at character 1"},
      {"====", "invalid base64 at character 0"},
      // The bits the padding cuts must be zero: one text, one byte string.
      {"QR==", "invalid base64 at character 1"},
      {"QUJ=", "invalid base64 at character 2"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64_padded(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.message) << c.text;
  }
}

// The second argument shifts both kinds of message: position 2 becomes 402, and a length of 3
// becomes 403.
TEST(Base64, APieceOfALongerTextCountsFromItsPosition) {
  EXPECT_EQ(decode_base64_padded("QU*D", 400).error(), "invalid base64 at character 402");
  EXPECT_EQ(decode_base64_padded("QUJ", 400).error(), "base64 text of 403 characters is not padded to a multiple of 4");
}

// The second text is shorter on purpose: the buffer must end up holding one byte, with nothing
// kept from the six decoded before.
TEST(Base64, DecodesIntoAReusedBuffer) {
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(decode_base64_padded_into("QUJDQUJD", bytes));
  EXPECT_EQ(text_of(bytes), "ABCABC");
  ASSERT_TRUE(decode_base64_padded_into("QQ==", bytes));
  EXPECT_EQ(text_of(bytes), "A");
}

}  // namespace
}  // namespace vrl
