#pragma once
// The operations package a chunk reset makes before it touches any region
// file: synced byte copies of the affected region files, their digests and a
// manifest, below config folder / "chunk-operations" / profile / operation.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/dimension_folders.h"

namespace vrl::pregen {

inline constexpr std::string_view kOperationsPackageSchema = "veyra-relief-lab.chunk-operations-package.v1";
inline constexpr std::uint64_t kPackageSpaceMargin = 16u * 1024u * 1024u;

// Every member has an initializer, so a designated initializer may leave any out.
struct OperationsPackage {
  std::string schema{};
  std::string operation_id{};
  std::vector<ChunkCoordinate> chunks{};
  std::vector<std::string> files{};
  std::map<std::string, std::string> sha256{};
  std::filesystem::path package_root{};
  std::optional<std::string> profile_id{};
  std::optional<std::string> dimension_id{};
  std::optional<std::string> world_fingerprint{};
  std::vector<std::string> protection_override_ids{};
};

// Free bytes of the volume holding a path, or the system's text. Tests put
// their own in place of the file system's.
using FreeSpaceQuery = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;
Result<std::uint64_t> volume_free_space(const std::filesystem::path& path);

// The summed sizes of the named files in a dimension's region, entities
// and poi folders that are regular files.
Result<std::uint64_t> affected_region_bytes(const DimensionFolders& folders, const std::vector<std::string>& names);

// Twice the affected bytes plus 16 MiB, saturating.
std::uint64_t package_space_needed(std::uint64_t affected_bytes);

// The ten keys in their fixed order.
json::Json operations_package_json(const OperationsPackage& package);

// package_root / "manifest.json", pretty, written through a synced temporary
// sibling and a rename so a crash never leaves a half-written manifest.
Result<void> write_operations_manifest(const OperationsPackage& package);

// Each copy and its folder are synced before the manifest is written. The
// live files are read in the dimension's held folders.
Result<OperationsPackage> create_operations_package(const DimensionFolders& folders,
                                                    const std::filesystem::path& package_parent,
                                                    std::string_view operation_id,
                                                    const std::vector<ChunkCoordinate>& chunks,
                                                    const FreeSpaceQuery& free_space = volume_free_space);

}  // namespace vrl::pregen
