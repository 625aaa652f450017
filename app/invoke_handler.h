#pragma once
// One page invocation arriving over the bridge: the body is the argument
// object; the reply carries JSON, raw bytes or the rejection
// {"kind", "message"} (status 422), the message being the failure's text
// unchanged.
#include <string>

#include "app/app_handle.h"
#include "app/command_dispatcher.h"
#include "app/managed_state.h"
#include "platform/shell/loopback_server.h"

namespace vrl::app {

shell::BridgeReply invoke_handler(const CommandTable& table, AppHandle& app, ManagedState& state,
                                  const std::string& command, std::string body);

}  // namespace vrl::app
