// load_vrl_settings and save_vrl_settings, both synchronous.
#include "app/settings_store.h"
#include "contract/command_contract.h"
#include "contract/command_types_json.h"

namespace vrl::app::commands {

CommandResult load_vrl_settings(CommandContext& context) {
  // A file that was moved aside still counts as a success, and its status tells the page what
  // happened.
  auto loaded = load_settings_from_config_dir(context.app);
  if (!loaded) return fail(loaded.error());
  return CommandReply(contract::record_json(*loaded));
}

CommandResult save_vrl_settings(CommandContext& context, SaveVrlSettingsArgs args) {
  // The reply carries the paths written, not the document.
  auto saved = save_settings_to_config_dir(context.app, args.document);
  if (!saved) return fail(saved.error());
  return CommandReply(contract::record_json(*saved));
}

}  // namespace vrl::app::commands
