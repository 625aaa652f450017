#pragma once
// What region-file and journal swaps stopped by a kill leave behind (a
// candidate, a previous copy), found by name and put right with
// recover_anvil_file: before every chunk reset and restore, and for every
// managed world when the program starts.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"
#include "pregen/chunks/dimension_folders.h"

namespace vrl::pregen {

// The live files of a dimension's region, entities and poi folders beside
// which a candidate or a previous copy lies, by path, sorted; a folder that
// is not there has none. Reads only.
Result<std::vector<std::filesystem::path>> dimension_swap_leftovers(const DimensionFolders& folders);

Status recover_dimension_swaps(const DimensionFolders& folders);

// For every registered managed world: the journals of its operations
// packages are recovered; leftovers in its dimensions are recovered with
// the world's session.lock held and its fingerprint checked. A world that
// cannot be (running, changed, a failed recovery) is left as it is; each
// such world gives one text "{profile id}: {cause}" for a warning.
std::vector<std::string> recover_managed_world_swaps(const std::filesystem::path& config_folder);

}  // namespace vrl::pregen
