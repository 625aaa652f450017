#pragma once
// The folders of one dimension of a managed world, held while a chunk
// operation reads and writes there (platform/shell/held_folder.h): below the
// world root the operation holds, the dimension folder and, where they
// exist, its region, entities and poi folders, each opened by its own name.
// A link at any of them is refused by its path; whatever their names come to
// hold meanwhile, the operation goes on in the folders it checked.
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.h"
#include "platform/shell/held_folder.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/chunk_dimension.h"

namespace vrl::pregen {

class DimensionFolders {
 public:
  // `dimension` is relative to the world root ("" or "." for the world root
  // itself). Holds what exists and makes nothing.
  static Result<DimensionFolders> hold(const shell::HeldFolder& world, const std::filesystem::path& dimension);

  // The dimension folder, none when it is not there.
  const shell::HeldFolder* dimension() const { return dimension_folder_ ? &*dimension_folder_ : nullptr; }
  // One of kRegionFolders, none when it is not there.
  const shell::HeldFolder* region_folder(std::string_view name) const;
  // The same, made (with the dimension folder) where missing.
  Result<const shell::HeldFolder*> make_region_folder(std::string_view name);
  // The dimension folder's path, for messages and the free-space query.
  const std::filesystem::path& path() const { return path_; }

 private:
  DimensionFolders(shell::HeldFolder world, std::filesystem::path dimension, std::filesystem::path path)
      : world_(std::move(world)), dimension_(std::move(dimension)), path_(std::move(path)) {}

  shell::HeldFolder world_;
  std::filesystem::path dimension_;
  std::filesystem::path path_;
  std::optional<shell::HeldFolder> dimension_folder_;
  std::array<std::optional<shell::HeldFolder>, std::size(kRegionFolders)> region_folders_;
};

// The target's dimension folder below its world root, held as `world`.
Result<DimensionFolders> hold_dimension_folders(const shell::HeldFolder& world, const ManagedDimensionTarget& target);

// A package entry ("region/r.0.0.mca"): one of the region folders and a
// region file's name in it.
struct RegionEntry {
  std::string_view folder;
  std::string_view name;
};

// The entry's folder and name, or "operations package entry is not a region
// file: {}".
Result<RegionEntry> split_region_entry(std::string_view entry);

}  // namespace vrl::pregen
