#include "app/setup.h"

#include <cstdio>

#include "app/legacy_migration.h"
#include "pregen/swap_leftovers.h"

namespace vrl::app {

void setup_application(AppHandle& app) {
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
}

}  // namespace vrl::app
