#pragma once
// The console program's command dispatch: the command word picks one
// command, which runs inside a fault guard; every outcome, faults included,
// becomes one response envelope.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/cli_responses.h"

namespace vrl::diagnostics {

inline constexpr char kDiagnosticPanic[] = "DIAGNOSTIC_PANIC";
inline constexpr char kProbePanic[] = "PROBE_PANIC";

// A command receives the arguments after its command word.
using CommandFunction = std::function<CommandOutcome(const std::vector<std::string>& arguments)>;

struct DiagnosticCommand {
  std::string_view word;
  // The code answered when the command throws.
  std::string_view fault_code;
  CommandFunction run;
};

using CommandTable = std::vector<DiagnosticCommand>;

// The program's commands.
const CommandTable& diagnostic_commands();

// `arguments` are the program's arguments after its name, as bytes.
CliResponse run_diagnostic_command(const std::vector<std::string>& arguments,
                                   const CommandTable& commands = diagnostic_commands());

}  // namespace vrl::diagnostics
