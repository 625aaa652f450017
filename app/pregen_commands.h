#pragma once
#include "app/command_dispatcher.h"

namespace vrl::app {

// The pregen document store, runtime job staging and artifact check, EULA
// and server folder commands; all command tasks.
void register_pregen_commands(CommandTable& table);

}  // namespace vrl::app
