#pragma once
// The desktop program's command line: the options it takes, its help, and
// the refusal of anything else.
#include <expected>
#include <string>
#include <vector>

#include "pregen/runner/neoforge_provisioning.h"

namespace vrl::app {

// The page keeps its tile cache and local storage per origin, so the bridge
// listens on the same port at every start when it can.
inline constexpr int kPreferredPort = 47615;

struct ProgramOptions {
  bool help = false;
  bool no_window = false;
  int preferred_port = kPreferredPort;  // 0: any free port
  pregen::NeoforgeDownloadSettings neoforge;
};

// Why the command line was refused, and the exit status that says so: 2 for
// an argument the program does not take, 1 for an option's unusable value.
struct CommandLineRefusal {
  std::string message;
  int exit_status = 1;
};

inline constexpr int kUnknownArgumentExitStatus = 2;

// `command_line` as the process got it, the program's name first. The update
// switches are taken here and read where the update is confirmed.
std::expected<ProgramOptions, CommandLineRefusal> read_program_options(const std::vector<std::string>& command_line);

// What --help prints: every option above, one line or two each.
std::string program_usage();

}  // namespace vrl::app
