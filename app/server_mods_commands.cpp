// The server mods commands: classify an instance's mods, install a
// selection into the pregen server, and trial-boot the server to park the
// jars it refuses.
#include <filesystem>
#include <string>
#include <utility>

#include "app/blocking_job.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "pregen/runner/server_mod_classification.h"
#include "pregen/runner/server_mod_install.h"
#include "pregen/runner/trial_boot.h"

namespace vrl::app {

namespace fs = std::filesystem;

namespace commands {

// The work runs on the blocking pool. A failure the job itself answers keeps its own text, and the
// prefix goes in front only when the job ends by throwing.
CommandResult inspect_instance_mods(CommandContext& context, InspectInstanceModsArgs args) {
  auto rows = run_blocking(context.app.blocking(), "mod inspection task failed: ", [&] {
    return pregen::classify_server_mods(pregen::instance_mods_folder(args.instance_root));
  });
  if (!rows) return fail(rows.error());
  return CommandReply(contract::json_list(*rows, [](const auto& row) { return contract::record_json(row); }));
}

CommandResult install_server_mods(CommandContext& context, InstallServerModsArgs args) {
  // The job borrows args by reference, so its result has to be taken here, before the handler
  // returns and args goes away.
  auto sync = run_blocking(context.app.blocking(), "mod install task failed: ", [&] {
    return pregen::install_instance_mods(args.instance_root, args.server_root, args.file_names);
  });
  if (!sync) return fail(sync.error());
  return CommandReply(contract::record_json(*sync));
}

CommandResult validate_server_mods(CommandContext& context, ValidateServerModsArgs args) {
  // Consent comes first: without it the handler looks at no path and starts no job.
  if (!args.eula_accepted) return fail("the Minecraft EULA must be accepted by the operator");
  std::error_code error;
  // With an error code these checks do not throw, and a path that is missing or cannot be examined
  // counts as false. Links are followed, so a link to a Java executable passes. The launch
  // arguments file is not checked here.
  if (!fs::is_directory(args.server_root, error) || !fs::is_regular_file(args.java_executable, error)) {
    return fail("provision the server before validating its mods");
  }
  auto validated = run_blocking(context.app.blocking(), "mod validation task failed: ", [&] {
    return pregen::validate_managed_server(args.server_root, args.launch_args_file, args.java_executable);
  });
  if (!validated) return fail(validated.error());
  return CommandReply(contract::record_json(*validated));
}

}  // namespace commands

}  // namespace vrl::app
