#pragma once
#include "app/command_dispatcher.h"

namespace vrl::app {

// save_map_png: the page's rendered map PNG into the Downloads folder.
void register_map_png_commands(CommandTable& table);

}  // namespace vrl::app
