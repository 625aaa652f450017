/*
 * Checks how CommandArgs decodes a command's arguments, both the values it accepts and the exact
 * text of its refusals. The refusal table goes through decode_error, which parses an object, asks
 * for one key as type T and returns the error as a string to compare. The other tests read several
 * keys from one object and look at the decoded values directly.
 */
#include "app/command_args.h"

#include <gtest/gtest.h>

namespace vrl::app {
namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON.
json::Json args_of(const char* text) { return *json::parse(text); }

template <typename T>
std::string decode_error(const char* arguments, const char* key = "value") {
  json::Json object = args_of(arguments);
  CommandArgs args("sample_preview_tile", object);
  auto decoded = args.required<T>(key);
  // A value that is wrongly accepted comes back as "ok", which matches no expected text, so the
  // row fails without touching an error that is not there.
  return decoded ? std::string("ok") : decoded.error();
}

TEST(CommandArgs, RefusalsNameTheKeyTheCommandAndTheCause) {
  const std::string prefix = "invalid args `value` for command `sample_preview_tile`: ";
  // The range rows sit just past the limits: 4294967296 is one above the largest u32, and
  // -2147483649 one below the smallest i32. 2.0 is refused as i64 although it has no fraction,
  // because it is written as a floating point number.
  struct Case {
    std::string got, cause;
  } cases[] = {
      {decode_error<std::string>("{}"), "command sample_preview_tile missing required key value"},
      {decode_error<std::string>(R"({"value":null})"), "invalid type: null, expected a string"},
      {decode_error<std::string>(R"({"value":5})"), "invalid type: integer `5`, expected a string"},
      {decode_error<std::int64_t>(R"({"value":1.5})"), "invalid type: floating point `1.5`, expected i64"},
      {decode_error<std::int64_t>(R"({"value":2.0})"), "invalid type: floating point `2.0`, expected i64"},
      {decode_error<std::int64_t>(R"({"value":"7"})"), "invalid type: string \"7\", expected i64"},
      {decode_error<std::uint32_t>(R"({"value":-1})"), "invalid value: integer `-1`, expected u32"},
      {decode_error<std::uint32_t>(R"({"value":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {decode_error<std::int32_t>(R"({"value":-2147483649})"), "invalid value: integer `-2147483649`, expected i32"},
      {decode_error<bool>(R"({"value":"true"})"), "invalid type: string \"true\", expected a boolean"},
      {decode_error<double>(R"({"value":[1]})"), "invalid type: sequence, expected f64"},
      {decode_error<std::vector<std::string>>(R"({"value":{"a":1}})"), "invalid type: map, expected a sequence"},
      {decode_error<std::vector<std::string>>(R"({"value":["a",false]})"),
       "invalid type: boolean `false`, expected a string"},
      {decode_error<json::Json>("{}"), "command sample_preview_tile missing required key value"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, prefix + c.cause);
}

TEST(CommandArgs, AcceptedValues) {
  json::Json object =
      args_of(R"({"text":"x","count":4294967295,"offset":-3,"scale":2,"on":true,"keys":["a","b"],"response":null,)"
              R"("job":{"chunks":[{"x":1,"z":-2}],"limits":{"maxWorkers":4}}})");
  CommandArgs args("any_command", object);
  EXPECT_EQ(*args.required<std::string>("text"), "x");
  // The largest u32, one below the 4294967296 that is refused above.
  EXPECT_EQ(*args.required<std::uint32_t>("count"), 4294967295u);
  EXPECT_EQ(*args.required<std::int32_t>("offset"), -3);
  EXPECT_EQ(*args.required<double>("scale"), 2.0);  // a whole number is a number
  EXPECT_TRUE(*args.required<bool>("on"));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*args.required<std::vector<std::string>>("keys"), (std::vector<std::string>{"a", "b"}));
  // Any JSON value includes null when the key is present.
  EXPECT_TRUE(args.required<json::Json>("response")->is_null());
  // A document is handed over whole.
  EXPECT_EQ(*args.required<json::Json>("job"), args_of(R"({"chunks":[{"x":1,"z":-2}],"limits":{"maxWorkers":4}})"));
}

TEST(CommandArgs, AnAbsentOptionalAndANullMeanTheSame) {
  json::Json object = args_of(R"({"runId":null,"layer":"main","bad":1.5})");
  CommandArgs args("set_current_viewport_render_run", object);
  // The star unwraps only the decode result; the optional inside it is what gets compared.
  EXPECT_EQ(*args.optional<std::uint64_t>("runId"), std::nullopt);
  EXPECT_EQ(*args.optional<std::uint64_t>("missing"), std::nullopt);
  EXPECT_EQ(*args.optional<std::string>("layer"), "main");
  // 1.5 is present but has the wrong type, so it is refused with the usual text and not treated as
  // absent.
  EXPECT_EQ(args.optional<std::uint64_t>("bad").error(),
            "invalid args `bad` for command `set_current_viewport_render_run`: "
            "invalid type: floating point `1.5`, expected u64");
}

}  // namespace
}  // namespace vrl::app
