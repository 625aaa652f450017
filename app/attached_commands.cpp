// mark_attached_control_ready and resolve_attached_control_request, both
// synchronous: never on the control socket's thread, which waits for them.
#include "app/attached/control_session.h"
#include "contract/command_contract.h"

namespace vrl::app::commands {

// The relay learns of the page before the discovery file says ready. If the file cannot be
// rewritten the command fails, but the relay's mark stays.
CommandResult mark_attached_control_ready(CommandContext& context, MarkAttachedControlReadyArgs args) {
  // Without an event stream the relay is left as it is and only the file is marked.
  if (args.event_stream) context.state.attached_relay.mark_page_ready(*args.event_stream);
  auto marked =
      attached::mark_control_session_ready(context.state.attached_session, context.state.attached_discovery_path);
  if (!marked) return fail(marked.error());
  return CommandReply(json::Json(nullptr));
}

// The request id selects which request the response is for; a refusal by the relay becomes the
// command's error, and success answers null.
CommandResult resolve_attached_control_request(CommandContext& context, ResolveAttachedControlRequestArgs args) {
  auto resolved = context.state.attached_relay.resolve(args.request_id, json::SortedJson(std::move(args.response)));
  if (!resolved) return fail(resolved.error());
  return CommandReply(json::Json(nullptr));
}

}  // namespace vrl::app::commands
