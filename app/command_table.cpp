#include "app/chunk_commands.h"
#include "app/command_dispatcher.h"
#include "app/map_png_commands.h"
#include "app/pregen_commands.h"
#include "app/preview_commands.h"
#include "app/settings_commands.h"
#include "app/source_profile_commands.h"

namespace vrl::app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_settings_commands(t);
    register_preview_commands(t);
    register_map_png_commands(t);
    register_pregen_commands(t);
    register_source_profile_commands(t);
    register_chunk_commands(t);
    // Each subsystem adds its commands here as it joins: attached control
    // (mark_attached_control_ready, resolve_attached_control_request), the
    // updater (pending_update_startup, confirm_update_startup, ...), source
    // profiles, pregen, chunk operations, learning.
    return t;
  }();
  return table;
}

}  // namespace vrl::app
