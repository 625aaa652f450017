#include "platform/name_chars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrl {
namespace {

TEST(NameChars, OneOutputCharacterPerInputCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Job #1", "My-Job--1"},
      {"a-b.c_D9", "a-b.c_D9"},
      {"../x", "..-x"},
      {"C:\\dir/file", "C--dir-file"},
      {"\u00e9t\u00e9", "-t-"},  // one "-" for each two-byte letter
      {"\U0001F600", "-"},       // and for a four-byte one
      {"a\xFF"
       "b",
       "a-b"},  // a byte that is not UTF-8
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sanitize_name_chars(text), expected) << text;
}

}  // namespace
}  // namespace vrl
