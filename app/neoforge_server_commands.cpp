// The launcher instance and its NeoForge server: scan the instance, find
// the server folder beside it, provision the server there.
#include <string>

#include "app/blocking_job.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "platform/utf8.h"
#include "pregen/runner/instance_scan.h"
#include "pregen/runner/neoforge_provisioning.h"
#include "pregen/runner/neoforge_server_paths.h"

namespace vrl::app {

namespace commands {

// The scan's result is taken here before the command answers, so the lambda can use `args` by
// reference while the blocking job runs.
CommandResult inspect_minecraft_instance(CommandContext& context, InspectMinecraftInstanceArgs args) {
  auto scan = run_blocking(context.app.blocking(), "instance scan task failed: ", [&] {
    return pregen::inspect_instance_folder(args.instance_root);
  });
  if (!scan) return fail(scan.error());
  return CommandReply(contract::record_json(*scan));
}

CommandResult inspect_neoforge_server(CommandContext& context, InspectNeoforgeServerArgs args) {
  // An owned copy without the white space around it, so " 21.1.5 " is looked up as "21.1.5". It
  // lives in this frame, which the job's lambda refers to.
  const std::string version(trim_unicode_white_space(args.neoforge_version));
  auto discovery = run_blocking(context.app.blocking(), "server discovery task failed: ", [&] {
    return pregen::resolve_provision_paths(args.instance_root, version);
  });
  if (!discovery) return fail(discovery.error());
  return CommandReply(contract::record_json(*discovery));
}

// The download runs in the task; writing and running the installer is one
// blocking job that owns the bytes.
CommandResult provision_neoforge_server(CommandContext& context, ProvisionNeoforgeServerArgs args) {
  const std::string version(trim_unicode_white_space(args.neoforge_version));
  // This has three outcomes: an error ends the command, a record is the answer with nothing
  // downloaded or run, and an empty optional goes on to the download. The force flag is only
  // passed along, so the choice between reusing and reinstalling is made in that call.
  auto reused = pregen::reuse_installed_neoforge(args.server_root, version, args.java_executable, args.force_reinstall);
  if (!reused) return fail(reused.error());
  if (*reused) return CommandReply(contract::record_json(**reused));
  const pregen::NeoforgeDownloadSettings& settings = context.app.neoforge_download();
  auto installer = pregen::download_neoforge_installer(settings, version);
  if (!installer) return fail(installer.error());
  // Reached only after the download succeeded, so a failed download never starts the installer.
  // The run's deadline comes from the same settings as the download.
  auto installed = run_blocking(context.app.blocking(), "server provisioning task failed: ", [&] {
    return pregen::run_neoforge_installer(args.server_root, version, args.java_executable, *installer,
                                          settings.installer_deadline);
  });
  if (!installed) return fail(installed.error());
  return CommandReply(contract::record_json(*installed));
}

}  // namespace commands

}  // namespace vrl::app
