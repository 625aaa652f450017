// The program's entry, dispatch and option grammar, seen from outside: one
// line on standard output, nothing on standard error, the exit code.
#include <gtest/gtest.h>

#include "diagnostics/tests/diagnostics_process.h"

namespace vrl::diagnostics::testing {
namespace {

// Starts the diagnostics program with many command lines and checks what a caller sees: standard
// output, standard error and the exit code. A FailureCase pairs a command line with its expected
// message, and expect_argument_invalid runs it and requires the ARGUMENT_INVALID answer with exit
// code 2. The tables also fix precedence, because many lines hold several faults and just one may
// be reported. The host and help tests cover the two entry words that succeed.
struct FailureCase {
  std::vector<std::string> arguments;
  std::string message;
};

// The masked line is compared as a whole, so an extra output line or a second reported fault would
// fail the case too.
void expect_argument_invalid(const FailureCase& c) {
  const ProgramRun run = run_diagnostics(c.arguments);
  std::string shown;
  // The brackets keep word borders and empty arguments visible in a failure message: a single
  // empty argument is shown as [], while no arguments show nothing.
  for (const auto& a : c.arguments) shown += "[" + a + "]";
  EXPECT_EQ(with_request_id_masked(run), failure_line("ARGUMENT_INVALID", c.message)) << shown;
  EXPECT_EQ(run.err, "") << shown;
  EXPECT_EQ(run.exit_code, 2) << shown;
}

TEST(DiagnosticsProgram, EntryAndCommandWord) {
  // Command words match exactly, by case and by length. The last case has an unknown command and a
  // bad argument, and the encoding is reported, so that check runs before the command is looked
  // up. The bytes ed a0 80 would encode the surrogate U+D800, which UTF-8 forbids, and c3 at the
  // end of a word lacks its second byte.
  const FailureCase cases[] = {
      {{}, "missing command"},
      {{"Profile", "inspect", "--json"}, "unknown command Profile"},
      {{"hostx"}, "unknown command hostx"},
      {{"HOST"}, "unknown command HOST"},
      {{""}, "unknown command "},
      {{"\xff"}, "arguments must be valid UTF-8"},
      {{"analytics", "region", "--json", "--seed", "a\xc3"}, "arguments must be valid UTF-8"},
      {{"nope", "\xed\xa0\x80"}, "arguments must be valid UTF-8"},
  };
  for (const auto& c : cases) expect_argument_invalid(c);
}

TEST(DiagnosticsProgram, HostWordTakesTheHostBranchWhateverFollows) {
  // The second line carries a byte that is refused as invalid UTF-8 after other command words;
  // here it must make no difference.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"host"}, {"host", "--json", "\xff"}}) {
    // Served until its input ends; the words after "host" are not read.
    const ProgramRun run = run_diagnostics_with_input(arguments, R"({"requestId":"1","command":"shutdown"})"
                                                                 "\n");
    // The request id is compared unmasked because the host echoes the one the request supplied.
    EXPECT_EQ(run.out, R"({"ok":true,"requestId":"1","result":{"shutdown":true},"schema":"veyra.vrl.cli-response.v1"})"
                       "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
  }
}

// Help in place of the command word, with or without words after it: the
// usage on standard output, nothing else, exit code 0.
TEST(DiagnosticsProgram, HelpPrintsTheUsageAndSucceeds) {
  const std::vector<std::vector<std::string>> lines = {{"--help"}, {"-h"}, {"--help", "profile", "--json"}};
  for (const auto& arguments : lines) {
    const ProgramRun run = run_diagnostics(arguments);
    EXPECT_TRUE(run.out.starts_with("Usage: vrl_diagnostics COMMAND --json [options]\n")) << arguments[0] << run.out;
    // The search text starts with a line break and two spaces, so a command counts as listed when
    // it opens its own usage line, not when it is mentioned in passing.
    for (const char* command : {"profile inspect", "terrain export", "analytics region", "probe", "learning runs",
                                "learning run", "host", "-h, --help"}) {
      EXPECT_NE(run.out.find(std::string("\n  ") + command), std::string::npos) << command;
    }
    EXPECT_EQ(run.err, "") << arguments[0];
    EXPECT_EQ(run.exit_code, 0) << arguments[0];
  }
  // Elsewhere on the line it is an option like any other, refused by the grammar.
  expect_argument_invalid({{"profile", "inspect", "--json", "-h"}, "unexpected positional argument -h"});
}

// Every message of the option grammar, through a command that accepts the
// options it names (analytics region).
TEST(DiagnosticsProgram, OptionGrammar) {
  // The words are taken by value, so the insertion changes the lambda's own copy.
  auto region = [](std::vector<std::string> rest) {
    rest.insert(rest.begin(), {"analytics", "region"});
    return rest;
  };
  // Faults found while reading the words come first: a stray word or a duplicate is reported even
  // when --json is missing too. Unknown options follow, in alphabetical order, which is why
  // --alpha is named before --zeta. Required values come last: grid size, then source, then
  // profile. A word starting with two dashes is not accepted as a value, and --seed=5 is one
  // unknown name that takes the next word as its value.
  const FailureCase cases[] = {
      {{"analytics"}, "analytics requires region"},
      {{"analytics", "regions", "--json"}, "analytics requires region"},
      {{"analytics", "--json", "region"}, "analytics requires region"},
      {region({"--grid-size", "4"}), "JSON output is mandatory; add --json"},
      {region({"--grid-size", "4", "word"}), "unexpected positional argument word"},
      {region({"--json", "x"}), "unexpected positional argument x"},
      {region({"--force", "x", "--json"}), "unexpected positional argument x"},
      {region({"--include-payload", "-", "--json"}), "unexpected positional argument -"},
      {region({"-x", "--json"}), "unexpected positional argument -x"},
      {region({"--json", "--json"}), "duplicate option --json"},
      {region({"--force", "--json", "--force"}), "duplicate option --force"},
      {region({"--include-payload", "--include-payload"}), "duplicate option --include-payload"},
      {region({"--seed", "1", "--json", "--seed", "2"}), "duplicate option --seed"},
      {region({"--seed", "--json"}), "option --seed requires a value"},
      {region({"--json", "--seed"}), "option --seed requires a value"},
      {region({"--json", "--source"}), "option --source requires a value"},
      {region({"--source", "--json"}), "option --source requires a value"},
      {region({"--profile", "--source", "p", "--json"}), "option --profile requires a value"},
      {region({"--zeta", "1", "--json", "--alpha", "2"}), "unknown option --alpha"},
      {region({"--top-n", "1", "--json", "--force"}), "unknown option --force"},
      {region({"--json", "--include-payload"}), "unknown option --include-payload"},
      {region({"--", "1", "--json"}), "unknown option --"},
      {region({"--seed=5", "x", "--json"}), "unknown option --seed=5"},
      {region({"--json", "--source", "a"}), "missing required option --grid-size"},
      {region({"--json", "--grid-size", ""}), "missing required option --grid-size"},
      // "-", a negative number and the empty text are values.
      {region({"--seed", "-", "--dimension", "-5", "--profile", "", "--json"}), "missing required option --grid-size"},
      {region({"--grid-size", "4", "--json"}), "at least one --source is required"},
      {region({"--grid-size", "4", "--json", "--source", "k", "--profile", ""}), "missing required option --profile"},
      {region({"--grid-size", "4", "--source", "k", "--json"}), "missing required option --profile"},
  };
  for (const auto& c : cases) expect_argument_invalid(c);
}

}  // namespace
}  // namespace vrl::diagnostics::testing
