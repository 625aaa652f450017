#include "app/setup.h"

#include <cstdio>

#include "app/legacy_migration.h"
#include "pregen/swap_leftovers.h"

namespace vrl::app {

Status setup_application(AppHandle& app, ManagedState& state) {
  // 1. Carry an earlier build's state forward; a failure only warns.
  if (auto migrated = migrate_legacy_state_dirs(app); !migrated) {
    std::fprintf(stderr, "VRL legacy state migration skipped after an error: %s\n", migrated.error().c_str());
  }
  // Region files and journals whose swap a kill cut short are put right
  // before any command runs; a world that cannot be only warns.
  if (auto config = app.config_folder()) {
    for (const auto& world : pregen::recover_managed_world_swaps(*config)) {
      std::fprintf(stderr, "VRL interrupted region file swaps left as they are in managed world %s\n", world.c_str());
    }
  }
  // 2.-8. Attached control joins here with its subsystem: the session id and
  // launch nonce, the control pipe thread, the discovery file in
  // "control-sessions" under the roaming folder, and both attached-control
  // records of the managed state. Its errors end the hook.
  (void)state;
  return {};
}

void handle_exit(AppHandle& app, ManagedState& state) {
  // Attached control's discovery file is deleted here once that subsystem
  // joins; nothing else is cleaned up, and worker threads are not joined.
  (void)app;
  (void)state;
}

}  // namespace vrl::app
