#include "app/settings_commands.h"

#include "app/settings_store.h"

namespace vrl::app {

namespace {

CommandResult load_vrl_settings(CommandContext& context) {
  auto loaded = load_settings_from_config_dir(context.app);
  if (!loaded) return fail(loaded.error());
  return CommandReply(loaded->to_json());
}

CommandResult save_vrl_settings(CommandContext& context) {
  auto document = context.args.required<json::Json>("document");
  if (!document) return fail(document.error());
  auto saved = save_settings_to_config_dir(context.app, *document);
  if (!saved) return fail(saved.error());
  return CommandReply(saved->to_json());
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add({"load_vrl_settings", Handling::sync, load_vrl_settings});
  table.add({"save_vrl_settings", Handling::sync, save_vrl_settings});
}

}  // namespace vrl::app
