#pragma once
// The servers this program started, one per managed-world profile id, for
// as long as the program runs. A server is never ended here: "stop" on its
// standard input asks it to save and exit, and it outlives the program (its
// session is its own, so neither Ctrl+C nor our exit reaches it).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "contract/command_types.h"
#include "platform/json_fwd.h"
#include "platform/poison_lock.h"
#include "platform/result.h"
#include "platform/shell/child_process.h"
#include "pregen/runner/managed_launch_plan.h"

namespace vrl::pregen {

// Whether the server this program started for a profile still runs; its pid
// only while it does.
using ManagedRunnerStatus = contract::ManagedRunnerStatus;

class ManagedRunnerRegistry {
 public:
  ManagedRunnerRegistry();

  // Refused while the profile's earlier server runs; otherwise empties
  // controller.log, starts the plan's command line with both output streams
  // in that file, and replaces the profile's entry. All under the registry
  // lock, so two launches of one profile cannot both start a server.
  Result<ManagedRunnerStatus> launch(std::string_view profile_id, const ManagedLaunchPlan& plan);

  // One lookup and the exit as last seen; never waits for the server.
  Result<ManagedRunnerStatus> status(std::string_view profile_id);

  // Writes "stop\n" to the server's standard input; does not wait.
  Status stop(std::string_view profile_id);

  // The control file may only be written for a server that still runs.
  Status require_running(std::string_view profile_id);

 private:
  using Runners = std::map<std::string, std::unique_ptr<shell::RunningChild>, std::less<>>;
  PoisonLock<Runners> runners_;
};

// The program's one registry, created empty at first use and never saved.
ManagedRunnerRegistry& managed_runner_registry();

}  // namespace vrl::pregen
