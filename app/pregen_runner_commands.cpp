// The managed pregen runner's commands: launch a managed world's server,
// ask whether it runs and who holds its world, stop it, send its companion
// mod a control word and read the mod's progress document.
#include <string>
#include <utility>

#include "app/blocking_job.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/documents/world_identity.h"
#include "pregen/runner/managed_pregen_status.h"
#include "pregen/runner/managed_runner.h"
#include "pregen/runner/managed_runner_registry.h"

namespace vrl::app {

namespace commands {

CommandResult launch_managed_pregen_runner(CommandContext& context, LaunchManagedPregenRunnerArgs args) {
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto launched = run_blocking(context.app.blocking(), "pregen launch task failed: ", [&] {
    return pregen::launch_managed_pregen_job(pregen::managed_runner_registry(), *folder, args.profile_id);
  });
  if (!launched) return fail(launched.error());
  return CommandReply(contract::record_json(*launched));
}

// Only the registry: no profile is loaded, so the page's polling stays cheap.
CommandResult managed_pregen_runner_status(CommandContext&, ManagedPregenRunnerStatusArgs args) {
  auto status = pregen::managed_runner_registry().status(args.profile_id);
  if (!status) return fail(status.error());
  return CommandReply(contract::record_json(*status));
}

CommandResult stop_managed_pregen_runner(CommandContext&, StopManagedPregenRunnerArgs args) {
  if (auto stopped = pregen::managed_runner_registry().stop(args.profile_id); !stopped) return fail(stopped.error());
  return CommandReply(json::Json(nullptr));
}

// Who holds the world: how the page tells a server it did not start in this
// run (or a game) from no server at all.
CommandResult inspect_managed_world_lock(CommandContext& context, InspectManagedWorldLockArgs args) {
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto profile = pregen::load_managed_world_profile(*folder, args.profile_id);
  if (!profile) return fail(profile.error());
  auto holder = pregen::find_session_lock_holder(profile->world_root);
  if (!holder) return fail(holder.error());
  return CommandReply(contract::record_json(contract::ManagedWorldLock{.held = holder->held, .pid = holder->pid}));
}

CommandResult control_managed_pregen_runner(CommandContext& context, ControlManagedPregenRunnerArgs args) {
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  if (auto sent = pregen::control_managed_pregen_runner(pregen::managed_runner_registry(), *folder, args.profile_id,
                                                        args.job_id, contract::enum_text(args.command));
      !sent) {
    return fail(sent.error());
  }
  return CommandReply(json::Json(nullptr));
}

CommandResult read_managed_pregen_status(CommandContext& context, ReadManagedPregenStatusArgs args) {
  auto folder = context.app.roaming_folder();
  if (!folder) return fail(folder.error());
  auto status = pregen::read_managed_pregen_status(*folder, args.profile_id);
  if (!status) return fail(status.error());
  return CommandReply(std::move(*status));
}

}  // namespace commands

}  // namespace vrl::app
