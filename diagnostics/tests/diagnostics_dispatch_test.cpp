// The dispatcher in process: its fault guard, and the envelopes it builds.
#include "diagnostics/command_dispatch.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace vrl::diagnostics {
namespace {

// Calls the dispatcher with a small table whose handlers throw, refuse or echo, and checks the
// CliResponse that comes back. An exception must end as an ordinary failed response with the fault
// code of its table row, while an error the handler returns keeps its own code. The request id is
// checked apart from the table.
struct Thrown {};

// Thrown does not derive from std::exception, so "silent" has no message to report. "empty" has a
// fault code of its own, which shows that the code is taken from the row and is not fixed.
CommandTable table_with_faults() {
  return {
      {"boom", kDiagnosticPanic,
       [](const std::vector<std::string>&) -> CommandOutcome { throw std::runtime_error("invariant broken"); }},
      {"silent", kDiagnosticPanic, [](const std::vector<std::string>&) -> CommandOutcome { throw Thrown{}; }},
      {"empty", "PROBE_PANIC", [](const std::vector<std::string>&) -> CommandOutcome { throw std::runtime_error(""); }},
      {"echo", kDiagnosticPanic,
       [](const std::vector<std::string>& arguments) -> CommandOutcome {
         json::SortedJson result = json::SortedJson::object();
         result["arguments"] = arguments;
         return cli_success_response(result);
       }},
      {"refuse", kDiagnosticPanic,
       [](const std::vector<std::string>&) -> CommandOutcome {
         return std::unexpected(CliError{"SOME_CODE", "refused"});
       }},
  };
}

// An exception without text, or with an empty one, gets the general message.
TEST(DiagnosticsDispatch, FaultGuardAnswersTheCommandsFaultCode) {
  const struct {
    const char* word;
    const char* code;
    const char* message;
  } cases[] = {
      {"boom", "DIAGNOSTIC_PANIC", "invariant broken"},
      {"silent", "DIAGNOSTIC_PANIC", "native diagnostic panicked"},
      {"empty", "PROBE_PANIC", "native diagnostic panicked"},
      {"refuse", "SOME_CODE", "refused"},
  };
  const CommandTable table = table_with_faults();
  for (const auto& c : cases) {
    const CliResponse response = run_diagnostic_command({c.word, "--json"}, table);
    EXPECT_FALSE(response.ok) << c.word;
    EXPECT_FALSE(response.result) << c.word;
    ASSERT_TRUE(response.error) << c.word;
    EXPECT_EQ(response.error->code, c.code);
    EXPECT_EQ(response.error->message, c.message);
  }
}

// The command word is dropped and the rest passed on in order, the empty argument included.
TEST(DiagnosticsDispatch, CommandGetsTheArgumentsAfterItsWord) {
  const CliResponse response = run_diagnostic_command({"echo", "a", "--b", ""}, table_with_faults());
  ASSERT_TRUE(response.ok);
  EXPECT_EQ(response.result->at("arguments"), (json::SortedJson{"a", "--b", ""}));
  EXPECT_FALSE(response.error);
}

TEST(DiagnosticsDispatch, RequestIdIsProcessAndMilliseconds) {
  const std::string id = cli_request_id();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(id, match, std::regex(R"(vrl-cli-(\d+)-(\d+))"))) << id;
  EXPECT_EQ(match[1].str(), std::to_string(getpid()));
  // The bound tells milliseconds from seconds: a present-day time in seconds has ten digits and
  // would fail.
  EXPECT_GT(std::stoll(match[2].str()), 1'600'000'000'000LL);
}

}  // namespace
}  // namespace vrl::diagnostics
