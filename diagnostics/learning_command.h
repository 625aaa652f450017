#pragma once
// "learning runs" and "learning run": read-only summaries of a learning
// database on the command line.
#include <string>
#include <vector>

#include "diagnostics/cli_responses.h"

namespace vrl::diagnostics {

// `arguments` are those after the word "learning".
CommandOutcome run_learning_command(const std::vector<std::string>& arguments);

}  // namespace vrl::diagnostics
