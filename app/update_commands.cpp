// The updater's commands: the channel check and the installation run on the
// request's own thread (network waits); the start-up confirmation answers at
// once.
#include "app/update/update_channel.h"
#include "app/update/update_install.h"
#include "app/update/update_startup.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"
#include "contract/program_version.h"

namespace vrl::app::commands {

// Two layers are unwrapped: a failed check becomes a command failure, while a check that succeeds
// without a release replies null.
CommandResult check_for_update(CommandContext& context) {
  auto checked = update::check_for_update(context.app.update_channel());
  if (!checked) return fail(checked.error());
  if (!checked->has_value()) return CommandReply(json::Json(nullptr));
  return CommandReply(contract::record_json(**checked));
}

CommandResult download_and_install_update(CommandContext& context, DownloadAndInstallUpdateArgs args) {
  const AppHandle& app = context.app;
  // free_space is not set here and keeps its default, volume_free_space. The other ports hold the
  // app by reference, so they may be called only while the app lives.
  update::InstallPorts ports;
  ports.local_folder = [&app] { return app.local_folder(); };
  ports.progress = [&app](const update::UpdateProgress& progress) {
    app.send_event(contract::kVrlUpdateProgressEvent.name, update::update_progress_json(progress));
  };
  ports.request_exit = [&app] { app.request_exit(); };
  auto installed = update::install_update_package(app.update_channel(), args.expected_version, ports);
  if (!installed) return fail(installed.error());
  return CommandReply(json::Json(nullptr));
}

// A start without the complete set of switches is ordinary and replies null, not a failure. The
// confirmation path is left out of the reply, so the page sees only the session and the version.
CommandResult pending_update_startup(CommandContext& context) {
  const auto startup = update::parse_update_startup_args(context.app.command_line());
  if (!startup) return CommandReply(json::Json(nullptr));
  return CommandReply(contract::record_json(contract::PendingUpdateStartup{startup->session_id, startup->version}));
}

// The page supplies only the session. The version compared is the one built into this program, and
// the path to write is taken from the command line again.
CommandResult confirm_update_startup(CommandContext& context, ConfirmUpdateStartupArgs args) {
  auto confirmed = update::check_update_startup(context.app.command_line(), args.session_id, kProgramVersion);
  if (!confirmed) return fail(confirmed.error());
  return CommandReply(json::Json(nullptr));
}

}  // namespace vrl::app::commands
