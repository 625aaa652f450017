#pragma once
#include "app/command_dispatcher.h"

namespace vrl::app {

// load_vrl_settings and save_vrl_settings, both synchronous.
void register_settings_commands(CommandTable& table);

}  // namespace vrl::app
