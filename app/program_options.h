#pragma once
// The desktop program's command line: the options it takes, its help, and
// the refusal of anything else.
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "app/attached/attached_relay.h"
#include "app/attached/control_socket.h"
#include "app/update/update_channel.h"
#include "pregen/runner/neoforge_provisioning.h"

namespace vrl::app {

// The page keeps its tile cache and local storage per origin, so the bridge
// listens on the same port at every start when it can.
inline constexpr int kPreferredPort = 47615;

// How long attached control waits: for the page's answer to a relayed
// request, and on the control socket for a client's request and for its
// answer to be taken. The command line may shorten both.
struct AttachedControlWaits {
  std::chrono::milliseconds relay_timeout = attached::kRelayTimeout;
  std::chrono::milliseconds io_deadline = attached::kControlIoDeadline;
};

struct ProgramOptions {
  bool help = false;
  bool no_window = false;
  int preferred_port = kPreferredPort;  // 0: any free port
  pregen::NeoforgeDownloadSettings neoforge;
  // The build's channel, each setting the command line names replaced.
  update::UpdateChannel update_channel;
  AttachedControlWaits attached_waits;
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
