#pragma once
// Putting the region files a reset backed up back into the world: the
// package must belong to the world and every backup must be intact before
// the first live file is replaced.
#include <filesystem>
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "pregen/chunks/operations_package.h"

namespace vrl::pregen {

// True when the profile's "fingerprint" (empty when missing or not a text)
// differs from `world_fingerprint`.
bool fingerprint_differs(const json::Json& profile, std::string_view world_fingerprint);

// "region/", "entities/" or "poi/" and a region file name, else
// "operations package entry is not a region file: {entry}": a manifest may
// not name level.dat or any other file of the world.
Status check_region_file_entry(std::string_view entry);

// Checks the schema, every entry and every checksum first, then activates
// the backups a few at a time in the dimension's held folders (a region
// folder gone since the reset is made again). The package stays as it is.
Status restore_operations_package(DimensionFolders& folders, const OperationsPackage& package);

// Runs in the world root opened once, a link there refused
// (open_managed_world_root), with its session.lock held for writing from the
// identity check to the end, and with the dimension's folders below it held
// from their check to the end; what interrupted swaps left in the dimension
// is put right first.
Status restore_managed_dimension_chunks(const std::filesystem::path& config_folder, std::string_view profile_id,
                                        std::string_view dimension_id, std::string_view operation_id);

}  // namespace vrl::pregen
