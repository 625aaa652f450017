/*
 * Opens the folders of one dimension and keeps them open, and splits package entries into folder
 * and file name. A hold takes what exists and leaves an empty slot for what does not;
 * make_region_folder fills a slot later, going down from the kept world folder if the dimension
 * itself is missing. Slots are indexed by position in kRegionFolders, and the same lookup decides
 * which folder names an entry may use. Pointers handed out lead into the object, so they last only
 * while it stays in place.
 */
#include "pregen/chunks/dimension_folders.h"

#include <string>

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

std::optional<std::size_t> region_folder_index(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kRegionFolders); ++i) {
    if (kRegionFolders[i] == name) return i;
  }
  return std::nullopt;
}

// `root` with the folders of `relative`, as a walk down to it names them.
fs::path joined(const fs::path& root, const fs::path& relative) {
  fs::path path = root;
  // "." yields `root` itself, and the empty last part of "DIM-1/" is dropped, giving root/DIM-1.
  for (const fs::path& part : relative) {
    if (!part.empty() && part != ".") path /= part;
  }
  return path;
}

}  // namespace

Result<DimensionFolders> DimensionFolders::hold(const shell::HeldFolder& world, const fs::path& dimension) {
  // The world's own descriptor, for a dimension folder made later.
  auto own_world = world.beneath(".", shell::MissingFolders::leave);
  if (!own_world) return fail(own_world.error());
  auto dimension_folder = world.beneath_if_present(dimension);
  if (!dimension_folder) return fail(dimension_folder.error());
  DimensionFolders folders(std::move(*own_world), dimension, joined(world.path(), dimension));
  folders.dimension_folder_ = std::move(*dimension_folder);
  // An absent dimension is a success with every slot empty, not an error.
  if (!folders.dimension_folder_) return folders;
  for (std::size_t i = 0; i < std::size(kRegionFolders); ++i) {
    auto region = folders.dimension_folder_->beneath_if_present(kRegionFolders[i]);
    if (!region) return fail(region.error());
    folders.region_folders_[i] = std::move(*region);
  }
  return folders;
}

const shell::HeldFolder* DimensionFolders::region_folder(std::string_view name) const {
  const auto index = region_folder_index(name);
  if (!index || !region_folders_[*index]) return nullptr;
  return &*region_folders_[*index];
}

Result<const shell::HeldFolder*> DimensionFolders::make_region_folder(std::string_view name) {
  const auto index = region_folder_index(name);
  if (!index) return fail("not a region folder: " + std::string(name));
  // A filled slot is returned as it is, so pointers from earlier calls stay good.
  if (region_folders_[*index]) return &*region_folders_[*index];
  if (!dimension_folder_) {
    auto made = world_.beneath(dimension_, shell::MissingFolders::make);
    if (!made) return fail(made.error());
    dimension_folder_ = std::move(*made);
  }
  auto made = dimension_folder_->beneath(std::string(name), shell::MissingFolders::make);
  if (!made) return fail(made.error());
  region_folders_[*index] = std::move(*made);
  return &*region_folders_[*index];
}

Result<DimensionFolders> hold_dimension_folders(const shell::HeldFolder& world, const ManagedDimensionTarget& target) {
  return DimensionFolders::hold(world, dimension_below_world_root(target));
}

Result<RegionEntry> split_region_entry(std::string_view entry) {
  if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
    // Splits at the first slash: "region/r.0.0.mca" gives "region" and "r.0.0.mca". Both are views
    // into the caller's text, which must outlive them.
    const RegionEntry split{entry.substr(0, slash), entry.substr(slash + 1)};
    if (region_folder_index(split.folder) && parse_region_file_name(split.name)) return split;
  }
  return fail("operations package entry is not a region file: " + std::string(entry));
}

}  // namespace vrl::pregen
