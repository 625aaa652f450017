#pragma once
// The page's vanilla preview stack document for a seed: only the version,
// seed, dimension and map target (overworld 1.21.1, surface view). The
// host's tests and its benchmark upload it.
#include <string>

#include "platform/json_io.h"

namespace vrl::diagnostics::testing {

inline json::SortedJson vanilla_stack_document(const std::string& seed) {
  return {{"schema", "veyra-relief-lab-next.preview-stack.v1"},
          {"seed", seed},
          {"minecraftVersion", "1_21_1"},
          {"dimension", "minecraft:overworld"},
          {"sourceStackFingerprint", "vanilla:1.21.1:minecraft:overworld"},
          {"preset", "minecraft:normal"},
          {"y", 320},
          {"project_down", true},
          {"surface_biomes", true},
          {"cave_view", "off"},
          {"levelMinY", -64},
          {"levelMaxY", 320},
          {"mdfMode", false}};
}

}  // namespace vrl::diagnostics::testing
