#pragma once
#include "app/command_dispatcher.h"

namespace vrl::app {

// World-root inspection, chunk presence, chunk reset and restore of managed
// worlds; all command tasks.
void register_chunk_commands(CommandTable& table);

}  // namespace vrl::app
