/*
 * Turns an argument list into exactly one response: the arguments are checked, the first selects a
 * row of the table, and the rest go to that row's function. A failure the function returns and an
 * exception it throws both end as an error envelope, so the caller has one kind of answer to
 * print.
 */
#include "diagnostics/command_dispatch.h"

#include <algorithm>
#include <exception>

#include "diagnostics/learning_command.h"
#include "diagnostics/probe.h"
#include "diagnostics/profile_inspect.h"
#include "diagnostics/region_analytics.h"
#include "diagnostics/terrain_export.h"
#include "platform/utf8.h"

namespace vrl::diagnostics {
namespace {

constexpr char kPanicWithoutText[] = "native diagnostic panicked";

CliResponse answer(CommandOutcome outcome) {
  if (!outcome) return cli_error_response(std::move(outcome.error()));
  return std::move(*outcome);
}

CliResponse run_guarded(const DiagnosticCommand& command, const std::vector<std::string>& arguments) {
  auto fault = [&](std::string text) {
    // An exception with an empty text and one that is no std::exception both get the fixed text.
    return cli_error_response(CliError{std::string(command.fault_code), text.empty() ? kPanicWithoutText : text});
  };
  try {
    return answer(command.run(arguments));
  } catch (const std::exception& failure) {
    return fault(failure.what());
  } catch (...) {
    return fault("");
  }
}

}  // namespace

const CommandTable& diagnostic_commands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const CommandTable commands = {
      {"profile", kDiagnosticPanic, run_profile_inspect},    {"terrain", kDiagnosticPanic, run_terrain_export},
      {"analytics", kDiagnosticPanic, run_region_analytics}, {"probe", kProbePanic, run_probe},
      {"learning", kDiagnosticPanic, run_learning_command},
  };
  return commands;
}

CliResponse run_diagnostic_command(const std::vector<std::string>& arguments, const CommandTable& commands) {
  // Checked first because an argument can be quoted in an error message, and JSON text has to be
  // UTF-8.
  if (!std::ranges::all_of(arguments, [](const std::string& a) { return is_valid_utf8(a); })) {
    return cli_error_response(argument_invalid("arguments must be valid UTF-8"));
  }
  if (arguments.empty()) return cli_error_response(argument_invalid("missing command"));
  const std::string& word = arguments.front();
  auto command = std::ranges::find(commands, std::string_view(word), &DiagnosticCommand::word);
  if (command == commands.end()) return cli_error_response(argument_invalid("unknown command " + word));
  // For "profile inspect --json" the command receives "inspect" and "--json".
  return run_guarded(*command, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

}  // namespace vrl::diagnostics
