/*
 * Fixes the exact text of the two written forms of a command's response, and the rule by which a
 * reader recognises one. The record form keeps a set key order and writes null for the member that
 * does not apply; the sorted form orders its keys and leaves that member out. Both sort the keys
 * inside the result at every depth. Whole strings are compared, so a changed order, spacing or
 * number format fails.
 */
#include "platform/cli_response.h"

#include <gtest/gtest.h>

namespace vrl {
namespace {

// The escaped key is written out as UTF-8, whose first byte, 0xC3, is above any ASCII byte and so
// sorts after "z". 320.0 must keep its fraction and not turn into 320.
json::SortedJson nested_result() {
  // Inserted out of order at every depth, with a whole-number float; the
  // two-byte key sorts after every ASCII one.
  return json::SortedJson::parse(R"({"z":{"b":[{"y":1,"x":2}],"a":320.0},"\u00e9":1.5,"m":-64,"a":null})");
}

TEST(CliResponse, RecordFormHasFiveKeysInOrderAndSortedResult) {
  CliResponse success{"r-1", true, nested_result(), std::nullopt};
  EXPECT_EQ(serialize_cli_response_record(success).value(),
            R"({"schema":"veyra.vrl.cli-response.v1","requestId":"r-1","ok":true,)"
            R"("result":{"a":null,"m":-64,"z":{"a":320.0,"b":[{"x":2,"y":1}]},"é":1.5},"error":null})");
  CliResponse failure{"r-2", false, std::nullopt, CliError{"ARGUMENT_INVALID", "missing command"}};
  EXPECT_EQ(serialize_cli_response_record(failure).value(),
            R"({"schema":"veyra.vrl.cli-response.v1","requestId":"r-2","ok":false,"result":null,)"
            R"("error":{"code":"ARGUMENT_INVALID","message":"missing command"}})");
}

TEST(CliResponse, SortedFormLeavesOutTheMemberThatDoesNotApply) {
  // An empty request id is still written; only "result" and "error" depend on the outcome.
  CliResponse failure{"", false, std::nullopt, CliError{"REQUEST_INVALID", "m"}};
  EXPECT_EQ(
      serialize_cli_response_sorted(failure).value(),
      R"({"error":{"code":"REQUEST_INVALID","message":"m"},"ok":false,"requestId":"","schema":"veyra.vrl.cli-response.v1"})");
  CliResponse success{"r", true, nested_result(), std::nullopt};
  EXPECT_EQ(serialize_cli_response_sorted(success).value(),
            R"({"ok":true,"requestId":"r","result":{"a":null,"m":-64,"z":{"a":320.0,"b":[{"x":2,"y":1}]},"é":1.5},)"
            R"("schema":"veyra.vrl.cli-response.v1"})");
}

TEST(CliResponse, TheBuiltFailureIsAnEnvelopeAndAReaderNeedsAStringSchemaAndABooleanOk) {
  // The blank id is passed on as it was given, neither trimmed nor replaced.
  EXPECT_EQ(json::dump_compact(build_cli_response(" ", "ARGUMENT_INVALID", "requestId is required.")),
            R"({"error":{"code":"ARGUMENT_INVALID","message":"requestId is required."},"ok":false,"requestId":" ",)"
            R"("schema":"veyra.vrl.cli-response.v1"})");
  struct Case {
    const char* text;
    bool envelope;
  };
  // After the valid envelope, each case breaks one condition: "ok" as a string, a different
  // schema, no schema at all, and an array that merely contains the schema name.
  for (const Case& c : {Case{R"({"schema":"veyra.vrl.cli-response.v1","ok":true})", true},
                        Case{R"({"schema":"veyra.vrl.cli-response.v1","ok":"true"})", false},
                        Case{R"({"schema":"veyra.vrl.cli-response.v2","ok":true})", false},
                        Case{R"({"ok":true})", false}, Case{R"(["veyra.vrl.cli-response.v1"])", false}}) {
    EXPECT_EQ(is_cli_response(json::SortedJson::parse(c.text)), c.envelope) << c.text;
  }
}

TEST(CliResponse, AKeyThatIsNotUtf8CannotBeSerialised) {
  json::SortedJson result = json::SortedJson::object();
  // The byte 0xFF never occurs in UTF-8. The key can be stored in memory, so the problem shows
  // only on writing, where both forms must return a failure and not throw.
  result["\xff"] = 1;
  CliResponse response{"r", true, result, std::nullopt};
  EXPECT_FALSE(serialize_cli_response_record(response));
  EXPECT_FALSE(serialize_cli_response_sorted(response));
}

}  // namespace
}  // namespace vrl
