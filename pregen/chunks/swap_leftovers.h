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

// Why recovery left a world, or every world, as it was.
enum class SwapRecoveryFault {
  could_not_list,    // the managed worlds could not be listed
  could_not_look,    // the world's profile, root or folders could not be read
  left_as_they_are,  // leftovers were found and not put right (running, changed, a failed recovery)
};

struct SwapRecoveryFailure {
  SwapRecoveryFault fault;
  std::string profile_id;  // empty for could_not_list
  std::string cause;
  bool operator==(const SwapRecoveryFailure&) const = default;
};

// For every registered managed world: the journals of its operations
// packages are recovered; leftovers in its dimensions are recovered with
// the world's session.lock held and its fingerprint checked. The world's
// root is opened as a reset opens it (open_managed_world_root). A world
// with nothing to recover gives nothing; one that could not be looked into
// or recovered gives one failure, for a warning.
std::vector<SwapRecoveryFailure> recover_managed_world_swaps(const std::filesystem::path& config_folder);

}  // namespace vrl::pregen
