/*
 * Checks the JSON layer against fixed texts and against independent results. Number text is
 * compared with std::to_chars, the long-string parser with the plain parser, and sorted printing
 * with the library's own dump. The tests share no state. Where a test changes its ParseLimits
 * between calls, the options set earlier stay in force for the later calls.
 */
#include "platform/json_io.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace vrl::json {
namespace {

// A whole number gains ".0" so that it still reads as a float. 1e300 needs none, as its exponent
// already marks it.
TEST(JsonIo, DoublesAreShortestWithWholeNumberMarker) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},         {-0.0, "-0.0"},    {0.1, "0.1"},
      {684.412, "684.412"}, {1e300, "1e+300"}, {0.16666666666666666, "0.16666666666666666"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.value;
}

// Widened to double, 0.1f would print as 0.10000000149011612, so the shortest search has to run at
// float width. JSON has no infinity or NaN, which is why both turn into null.
TEST(JsonIo, FloatsAreShortestForTheirOwnWidth) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {64.0f, "64.0"},
      {0.1f, "0.1"},
      {63.7f, "63.7"},
      {-2.5f, "-2.5"},
      {1e20f, "1e+20"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.value;
}

// Whole numbers take a shorter road than the general shortest search; it
// must give the same text, signed zero and the scientific turn included.
TEST(JsonIo, WholeNumbersReadAsTheShortestSearchWritesThem) {
  // Plain std::to_chars gives the shortest text that reads back. ".0" is added only when there is
  // neither a point nor an exponent: 5 gives "5.0", 100000 gives "1e+05".
  const auto general = [](auto value) {
    char buffer[64];
    std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
  };
  for (int whole = -12000; whole <= 12000; ++whole) {
    const float single = static_cast<float>(whole);
    // Ten times the whole number, which carries the range to 120000. At 10000 it is 100000, where
    // "1e+05" is shorter than the plain digits and the text turns scientific.
    const double twice = static_cast<double>(whole) * 10.0;
    ASSERT_EQ(format_float(single), general(single)) << whole;
    ASSERT_EQ(format_double(whole), general(static_cast<double>(whole))) << whole;
    ASSERT_EQ(format_double(twice), general(twice)) << twice;
    char buffer[kFloatTextLimit];
    // The string is built from write_float's return value, so the buffer needs no terminating
    // zero.
    ASSERT_EQ(std::string(buffer, write_float(single, buffer)), format_float(single)) << whole;
  }
  // An int has no negative zero, so the loop can't reach this case.
  EXPECT_EQ(format_float(-0.0f), "-0.0");
  EXPECT_EQ(format_float(0.0f), "0.0");
  EXPECT_EQ(format_double(1e5), "1e+05");
  EXPECT_EQ(format_float(1e7f), "1e+07");
}

TEST(JsonIo, CompactKeepsMemberOrderAndWritesNonFiniteAsNull) {
  Json doc;
  doc["z"] = 1;
  doc["a"] = 2.0;
  doc["m"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(dump_compact(doc), R"({"z":1,"a":2.0,"m":null})");
}

TEST(JsonIo, LimitsRefuseDeepOrLargeInput) {
  ParseLimits limits;
  limits.max_depth = 3;
  EXPECT_TRUE(parse("[[[1]]]", limits));
  EXPECT_FALSE(parse("[[[[1]]]]", limits));
  EXPECT_TRUE(parse(R"(["[[[[[["])", limits)) << "brackets inside strings do not count";
  // The next text is seven bytes but only one level deep, so with max_depth still 3 it is the byte
  // limit that refuses it.
  limits.max_bytes = 4;
  EXPECT_FALSE(parse("[1,2,3]", limits));
}

TEST(JsonIo, DuplicateKeysRefusedOnlyWhenAsked) {
  ParseLimits limits;
  EXPECT_TRUE(parse(R"({"a":1,"a":2})", limits));
  limits.refuse_duplicate_keys = true;
  // The first "a" holds an object of its own, so the outer object's keys must still be remembered
  // after the inner one closes.
  auto refused = parse(R"({"a":{"b":1},"a":2})", limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate key 'a'");
  EXPECT_TRUE(parse(R"({"a":{"a":1},"b":{"a":2}})", limits)) << "same key in different objects";
}

TEST(JsonIo, MovingALongStringReadsAsTheParserDoes) {
  // A 4-character threshold puts the moving path under every case.
  const std::vector<std::string> texts = {
      R"({"fileName":"a.png","pngBase64":"iVBORw0KGgo=","exportScale":2})",
      R"({"p\u0067":"ABCDEFGH","z":1})",
      R"({"a":"AB\"CDEFGH","b":"x"})",
      R"({"a":{"b":"ABCDEFGH"},"c":[ "ABCDEFGH" ]})",
      "{\"a\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"}",
      R"({"k}":"ABCDEFGH","z":"{["})",
      R"({"a":"x\\","b":"ABCDEFGH","c":"ABCDEFGHIJ"})",
      R"(  { "a" : "ABCDEFGH" }  )",
      R"(["ABCDEFGH"])",
      R"({"a":"ABCDEFGH",})",
      R"({"a":"ABCDEFGH"} x)",
      R"({"a":"ABCDEFGH")",
      R"({"a":"ABCDEFGH)",
      R"({"png":"ABCDEFGH","png":"x"})",
      R"({"png":"x","png":"ABCDEFGH"})",
      // Past the blocks the plain-character test runs in, with an escape or
      // a non-ASCII character deep inside.
      "{\"a\":\"" + std::string(10000, 'A') + "\"}",
      "{\"a\":\"" + std::string(9000, 'A') + "\\n" + std::string(999, 'A') + "\"}",
      "{\"a\":\"" + std::string(8200, 'A') + "\xC3\xA9" + std::string(999, 'A') + "\"}",
      "{\"a\":\"" + std::string(5000, 'A') + "\t" + std::string(999, 'A') + "\"}",
  };
  ParseLimits limits;
  // With refusal on, a repeated key must be caught whether the long string sits under the first or
  // the second of the pair.
  limits.refuse_duplicate_keys = true;
  for (const auto& text : texts) {
    auto expected = parse(text, limits);
    auto moved = parse_moving_long_string(text, limits, 4);
    // A mismatch ends the test here, because the check below dereferences moved after testing
    // expected alone.
    ASSERT_EQ(bool(moved), bool(expected)) << text;
    if (expected) {
      EXPECT_EQ(dump_compact(*moved), dump_compact(*expected)) << text;
    } else if (expected.error().starts_with("duplicate")) {
      // For other faults only the refusal has to agree, not the wording.
      EXPECT_EQ(moved.error(), expected.error()) << text;
    }
  }
  limits.max_bytes = 8;
  EXPECT_FALSE(parse_moving_long_string(R"({"a":"ABCDEFGH"})", limits, 4));
}

TEST(JsonIo, RepeatedKeysNotedByTheirObject) {
  auto parsed = parse_noting_repeated_keys(R"({"a":1,"list":[{"x":1,"x":2},{"x":3}],"a":4,"b":{"c":[]}})");
  ASSERT_TRUE(parsed) << parsed.error();
  // This stays a reference because the notes are keyed by the address of each object inside
  // parsed. A copy's objects would have other addresses, and at() would throw.
  const SortedJson& value = parsed->value;
  EXPECT_EQ(value["a"], 4) << "the later value is kept";
  EXPECT_EQ(value["list"][0]["x"], 2);
  const auto& repeats = parsed->repeated_keys;
  ASSERT_EQ(repeats.size(), 2u);
  EXPECT_EQ(repeats.at(value.get_ptr<const SortedJson::object_t*>()), std::vector<std::string>{"a"});
  EXPECT_EQ(repeats.at(value["list"][0].get_ptr<const SortedJson::object_t*>()), std::vector<std::string>{"x"});
  EXPECT_EQ(repeats.count(value["list"][1].get_ptr<const SortedJson::object_t*>()), 0u);
}

TEST(JsonIo, ByteOrderMarkRefusedOnlyWhenAsked) {
  ParseLimits limits;
  EXPECT_TRUE(parse("\xEF\xBB\xBF{}", limits)) << "the parser underneath skips one";
  limits.refuse_byte_order_mark = true;
  EXPECT_FALSE(parse("\xEF\xBB\xBF{}", limits));
  EXPECT_TRUE(parse("{}", limits));
}

TEST(JsonIo, PrettySortedOrdersKeysByBytesAtEveryLevel) {
  // Upper case sorts first, as 'W' is 0x57 and 'b' is 0x62. The large number is the highest
  // unsigned 64-bit value, which a double can't hold exactly, and 4096.0 must stay distinct from
  // 4096.
  auto doc = parse(
      R"({"world-1":{"b":[],"a":{},"Z":[{"z":2,"x":-1}]},"World-2":"é\n","big":18446744073709551615,"f":4096.0,"i":4096})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(dump_pretty_sorted(*doc),
            "{\n"
            "  \"World-2\": \"é\\n\",\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"f\": 4096.0,\n"
            "  \"i\": 4096,\n"
            "  \"world-1\": {\n"
            "    \"Z\": [\n"
            "      {\n"
            "        \"x\": -1,\n"
            "        \"z\": 2\n"
            "      }\n"
            "    ],\n"
            "    \"a\": {},\n"
            "    \"b\": []\n"
            "  }\n"
            "}");
  // Without floats it is the library's own pretty form of a key-sorted copy.
  // More members than are ordered without a heap allocation, given backwards.
  auto plain = parse(R"({"q":[1,{"é":null,"e":true}],"\u0001":"x","":[[]],)"
                     R"("many":{"l":1,"k":2,"j":3,"i":4,"h":5,"g":6,"f":7,"e":8,"d":9,"c":10,"b":11,"a":12}})");
  ASSERT_TRUE(plain);
  // SortedJson puts the twelve backward keys of "many" in order while parsing, so its dump with an
  // indent of 2 serves as the expected text.
  EXPECT_EQ(dump_pretty_sorted(*plain), SortedJson::parse(dump_compact(*plain)).dump(2));
  EXPECT_EQ(dump_pretty_sorted(Json("top")), "\"top\"");
}

}  // namespace
}  // namespace vrl::json
