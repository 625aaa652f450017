#pragma once
// Removing a folder that a killed program left behind, without following a
// link and within a budget: a link inside is removed as a link, its target
// untouched, and a folder that holds more than its owner ever wrote there is
// left as it is found past the budget.
#include <cstddef>
#include <filesystem>

#include "platform/result.h"
#include "platform/shell/held_folder.h"

namespace vrl::shell {

struct RemovalBudget {
  std::size_t entries;  // files, links and folders inside, at every level
  int depth;            // levels of folders below the top one
};

// Removes the folder `name` of `parent` and all it holds. It must be a
// folder itself, not a link to one. Fails naming what stopped it; what was
// removed by then stays removed.
Status remove_folder_within(const HeldFolder& parent, const std::filesystem::path& name, RemovalBudget budget);

}  // namespace vrl::shell
