#pragma once
// Removing chunks from a managed world by clearing their location and
// timestamp entries in the region, entities and poi files alike, after
// every file to be changed was backed up into an operations package. Each
// file is swapped in through a synced candidate, verified, and journalled.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/operations_package.h"

namespace vrl::pregen {

// Every backup is verified before the first live file is touched. Files are
// worked on a few at a time; the journal lists the files done so far, in
// the package's order, after each that finishes (writes coalesce while one
// is under way).
Status apply_chunk_reset(const DimensionFolders& folders, const OperationsPackage& package);

// Runs in the world root opened once, a link there refused
// (open_managed_world_root), with its session.lock held for writing from the
// identity check to the end, and with the dimension's folders below it held
// from their check to the end (dimension_folders.h). What interrupted swaps
// left in the dimension is put right before the backup, so the package holds
// the world's real content.
// `free_space` answers for the world's volume and the package's alike;
// either too full refuses the reset before anything is written.
Result<OperationsPackage> reset_managed_dimension_chunks(const std::filesystem::path& config_folder,
                                                         std::string_view profile_id, std::string_view dimension_id,
                                                         std::string_view operation_id,
                                                         const std::vector<ChunkCoordinate>& chunks,
                                                         const std::vector<std::string>& override_ids,
                                                         const FreeSpaceQuery& free_space = volume_free_space);

}  // namespace vrl::pregen
