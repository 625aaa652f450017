// check_for_update: the signed channel asked on the request's own thread.
#include "app/update/update_channel.h"
#include "app/update/update_channel_settings.h"
#include "contract/command_contract.h"

namespace vrl::app::commands {

CommandResult check_for_update(CommandContext&) {
  auto checked = update::check_for_update(update::configured_update_channel());
  if (!checked) return fail(checked.error());
  if (!checked->has_value()) return CommandReply(json::Json(nullptr));
  return CommandReply(update::update_manifest_json(**checked));
}

}  // namespace vrl::app::commands
