#pragma once
// What runs once the event loop has started, before any command is answered,
// and what runs at exit.
#include "app/app_handle.h"
#include "app/managed_state.h"
#include "app/program_options.h"
#include "platform/result.h"
#include "platform/shell/event_hub.h"

namespace vrl::app {

// Carries an earlier build's state forward, puts right the region file
// swaps a kill cut short and removes what stopped programs left of attached
// control and of update installations (a failure of any only warns), then
// brings up attached control: the session, the control socket and the
// discovery file, with the given waits. Without a control socket the
// program goes on without attached control and says so; a failure of the
// rest is the program's end.
Status setup_application(AppHandle& app, ManagedState& state, shell::EventHub& events,
                         const AttachedControlWaits& waits);

// Deletes this launch's discovery file and control socket; errors are
// ignored.
void clear_attached_control_on_exit(ManagedState& state);

}  // namespace vrl::app
