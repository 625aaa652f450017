#pragma once
// What runs once the event loop has started, and what runs when it ends.
#include "app/app_handle.h"
#include "app/managed_state.h"
#include "platform/result.h"

namespace vrl::app {

// The setup hook. An error ends the program with "Failed to setup app: ".
Status setup_application(AppHandle& app, ManagedState& state);

// The run-event handler for the exit event.
void handle_exit(AppHandle& app, ManagedState& state);

}  // namespace vrl::app
