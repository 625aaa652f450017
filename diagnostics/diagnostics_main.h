#pragma once
// The console program's entry: "host" starts the headless host, "--help"
// or "-h" prints the usage, anything else runs one command and prints its
// envelope as one line.
#include <string>
#include <vector>

namespace vrl::diagnostics {

// `arguments` follow the program name. Writes to standard output and error
// and gives the exit code: 0 success (or the usage printed), 2 a failure
// envelope, 3 no envelope could be written (or the host failed).
int diagnostics_main(const std::vector<std::string>& arguments);

}  // namespace vrl::diagnostics
