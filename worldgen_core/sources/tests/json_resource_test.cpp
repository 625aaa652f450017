/*
 * Checks the tolerant JSON reader from the outside and, where the exact text matters, its comma
 * pass alone. The cases fix which deviations from strict JSON are repaired, which still fail, how
 * deep nesting may go and which error is reported after the last attempt.
 */
#include "worldgen_core/sources/json_resource.h"

#include <gtest/gtest.h>

#include "platform/json_io.h"

namespace vrl::wg {
namespace {

struct LenientCase {
  const char* name;
  std::string text;
  bool parses;
  const char* expected;  // compact form of the value when it parses
};

TEST(ParseJsonResource, AcceptsWhatTheLenientPassesRepair) {
  // The three bytes of a UTF-8 byte order mark; the cases use it twice in a row to show that more
  // than one is skipped.
  const std::string bom = "\xEF\xBB\xBF";
  const LenientCase cases[] = {
      {"plain", R"({"b":1,"a":[1.5,2]})", true, R"({"a":[1.5,2],"b":1})"},
      {"two byte order marks, comments, trailing comma",
       bom + bom + "{\n  // the argument\n  \"argument\": 2.0, // why\n  \"list\": [1, 2,\n ],\n}\n", true,
       R"({"argument":2.0,"list":[1,2]})"},
      {"slashes inside a string survive", "{\"url\": \"http://x//y\" // note\n}", true, R"({"url":"http://x//y"})"},
      {"escaped quote keeps the string open", "{\"a\": \"q\\\"//still text\"}\n", true, R"({"a":"q\"//still text"})"},
      {"comma before a closing bracket after blanks", "[1,\r\n\t ]", true, "[1]"},
      {"comment at the very end without line feed", "[1] // end", true, "[1]"},
      {"block comment", "{/* no */ \"a\": 1}", false, nullptr},
      {"comma followed only by blanks to the end", "[1],  ", false, nullptr},
      {"empty", "", false, nullptr},
      {"only byte order marks", bom + bom, false, nullptr},
      {"single slash", "{\"a\": 1 / 2}", false, nullptr},
  };
  for (const auto& c : cases) {
    auto value = parse_json_resource(c.text);
    ASSERT_EQ(value.has_value(), c.parses) << c.name;
    if (c.parses) {
      // Comparing the compact dump also checks member order: {"b":1,"a":[1.5,2]} comes back with
      // "a" first.
      EXPECT_EQ(json::dump_compact(*value), c.expected) << c.name;
    }
  }
}

TEST(StripTrailingCommas, LooksPastUnicodeBlanks) {
  // Only the comma goes; the blanks stay (and are no JSON white space).
  EXPECT_EQ(strip_trailing_commas("[1,\xE2\x80\x83\xC2\xA0]"), "[1\xE2\x80\x83\xC2\xA0]");
  // Neither comma may go: one sits inside a string, and the other is followed by x before the
  // bracket.
  EXPECT_EQ(strip_trailing_commas("[\",]\", 1,x]"), "[\",]\", 1,x]");
}

TEST(ParseJsonResource, LimitsNestingDepth) {
  // nested(3) is "[[[]]]", so the two calls below test the last accepted depth and the first
  // rejected one.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_resource(nested(kMaxResourceDepth)).has_value());
  auto too_deep = parse_json_resource(nested(kMaxResourceDepth + 1));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_NE(too_deep.error().find("depth"), std::string::npos) << too_deep.error();
}

TEST(ParseJsonResource, ReportsTheLastAttemptsError) {
  // The strict pass fails at the comment, the later passes at the block comment.
  auto value = parse_json_resource("// x\n{/* y */}");
  ASSERT_FALSE(value.has_value());
  // The expected text is rebuilt by running the passes in the reader's order: line comments, then
  // commas, then a strict parse. Only the block comment is left to fail there.
  EXPECT_EQ(value.error(), parse_json_strict(strip_trailing_commas(strip_line_comments("// x\n{/* y */}"))).error());
}

TEST(ParseJsonResource, InvalidUtf8NeverReadsOutsideTheText) {
  // E2 opens a three-byte sequence whose other two bytes are absent, so the look past the comma
  // has to stop at the end of the text.
  std::string text = "[1,\xE2";  // a cut multi-byte sequence at the end
  EXPECT_FALSE(parse_json_resource(text).has_value());
  EXPECT_EQ(strip_trailing_commas(text), text);
}

}  // namespace
}  // namespace vrl::wg
