#pragma once
// Removing a folder that a killed program left behind, without following a
// link and within a budget: a link inside is removed as a link, its target
// untouched, and a folder that holds more than its owner ever wrote there is
// left as it is found past the budget.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace vrl::shell {

struct RemovalBudget {
  std::size_t entries;  // files, links and folders inside, at every level
  int depth;            // levels of folders below the top one
};

// Removes the folder `name` of the folder open at `parent`, and all it
// holds, every step relative to the folder above it; `shown` is its path in
// failures. `name` must be a folder itself, not a link to one. Fails naming
// what stopped it; what was removed by then stays removed.
Status remove_folder_within(int parent, const std::string& name, const std::filesystem::path& shown,
                            RemovalBudget budget);

}  // namespace vrl::shell
