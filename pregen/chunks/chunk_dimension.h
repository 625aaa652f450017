#pragma once
// Where chunk operations act: one dimension of a registered managed world,
// its folders checked to be the sibling region/entities/poi layout, and the
// guard that keeps every relative path under its root. Reads only.
#include <filesystem>
#include <string_view>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::pregen {

inline constexpr std::string_view kChunkOperationsFolder = "chunk-operations";

struct ManagedDimensionTarget {
  // "worldRoot" exactly as stored.
  std::filesystem::path world_root;
  // Holds the dimension's region, entities and poi folders.
  std::filesystem::path dimension_folder;
  // The whole managed_world document, for the identity and protection checks.
  json::Json profile;
};

// `relative` joined onto `root`, or "path escaped managed root" when it is
// absolute or climbs with "..". It need not exist.
Result<std::filesystem::path> resolve_under_managed_root(const std::filesystem::path& root, std::string_view relative);

Result<ManagedDimensionTarget> resolve_managed_dimension(const std::filesystem::path& config_folder,
                                                         std::string_view profile_id, std::string_view dimension_id);

// The dimension folder relative to the world root ("." for the world root
// itself), the way a chunk operation walks down to it (dimension_folders.h).
std::filesystem::path dimension_below_world_root(const ManagedDimensionTarget& target);

// The application config folder shared with the pregen document store.
Result<std::filesystem::path> resolve_chunk_config_dir();

std::filesystem::path operation_package_folder(const std::filesystem::path& config_folder, std::string_view profile_id,
                                               std::string_view operation_id);

}  // namespace vrl::pregen
