#pragma once
// What `vrl_diagnostics --help` prints: its two modes, every command with
// its options, and the exit statuses.
#include <string>

namespace vrl::diagnostics {

std::string diagnostics_usage();

}  // namespace vrl::diagnostics
