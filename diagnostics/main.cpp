#include <csignal>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_main.h"

int main(int argc, char** argv) {
  // A reader that went away, or a write past the file-size limit, is seen
  // as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vrl::diagnostics::diagnostics_main(arguments);
}
