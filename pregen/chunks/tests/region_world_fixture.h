#pragma once
// A managed world with synthetic region, entities and poi files whose
// header entries are all set, and what a reset of some chunks must turn
// them into.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/anvil_activation.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/dimension_folders.h"
#include "pregen/chunks/operations_package.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen::testing {

// Every location and timestamp entry non-zero, then `body_sectors` sectors
// of noise; `seed` makes files differ.
inline std::string region_bytes(unsigned seed, std::size_t body_sectors = 2) {
  std::mt19937 random(seed);
  std::string bytes(kRegionHeaderBytes + 4096 * body_sectors, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() % 255 + 1);
  return bytes;
}

// The bytes with the entries of the chunks (all of the file's region) zeroed.
inline std::string reset_bytes(std::string bytes, const std::vector<ChunkCoordinate>& chunks) {
  for (auto chunk : chunks) {
    for (std::size_t offset : {location_entry_offset(chunk), timestamp_entry_offset(chunk)}) {
      for (std::size_t i = 0; i < kRegionEntryBytes; ++i) bytes[offset + i] = '\0';
    }
  }
  return bytes;
}

// The file's folder held as it is, as a chunk operation holds a region
// folder or a package folder.
inline shell::HeldFolder held_folder_of(const fs::path& file) {
  auto folder = shell::HeldFolder::open(file.parent_path());
  if (!folder) throw std::runtime_error("cannot open the folder of " + file.string());
  return std::move(*folder);
}

// The dimension `dimension` of the world at `world` held as a chunk
// operation holds it.
inline DimensionFolders held_dimension(const fs::path& world, const fs::path& dimension = ".") {
  auto root = shell::HeldFolder::open(world);
  if (!root) throw std::runtime_error("cannot open " + world.string());
  auto folders = DimensionFolders::hold(*root, dimension);
  if (!folders) throw std::runtime_error(folders.error());
  return std::move(*folders);
}

inline std::optional<std::string> content_of(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return vrl::testing::read_file(path);
}

struct RegionWorldFixture : ManagedWorldFixture {
  // Relative path ("region/r.0.0.mca") to its original bytes.
  std::map<std::string, std::string> originals;

  void add(const std::string& relative, const std::string& bytes) {
    write_file(world / relative, bytes);
    originals[relative] = bytes;
  }

  // region, entities and poi files for each region name.
  void add_regions(const std::vector<std::string>& names) {
    unsigned seed = 1;
    for (const auto& name : names) {
      for (const char* folder : {"region", "entities", "poi"})
        add(std::string(folder) + "/" + name, region_bytes(seed++));
    }
  }

  fs::path package(const std::string& operation_id) const { return app / "chunk-operations" / "p1" / operation_id; }

  // What a reset of `chunks` leaves in the file.
  std::string expected_reset(const std::string& relative, const std::vector<ChunkCoordinate>& chunks) const {
    const auto name = fs::path(relative).filename().string();
    std::vector<ChunkCoordinate> own;
    for (auto chunk : chunks) {
      if (region_file_name(chunk) == name) own.push_back(chunk);
    }
    return reset_bytes(originals.at(relative), own);
  }

  // The world moved to another disk's folder and its registered root made a
  // link to it (holding `link_text`, the new folder's path when empty),
  // owned by `owner` when one is given (only root can give a link away).
  // Answers the folder the world now lies in.
  fs::path keep_world_behind_link(const fs::path& link_text = {}, std::optional<uid_t> owner = std::nullopt) {
    const fs::path elsewhere = dir.path() / "disk" / "world";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(world, elsewhere);
    fs::create_directory_symlink(link_text.empty() ? elsewhere : link_text, world);
    if (owner && ::lchown(world.c_str(), *owner, *owner) != 0)
      throw std::runtime_error("cannot give away " + world.string());
    return elsewhere;
  }

  void expect_originals() const {
    for (const auto& [relative, bytes] : originals) EXPECT_EQ(content_of(world / relative), bytes) << relative;
  }
};

// A free-space query that always finds room, for tests not about space.
inline FreeSpaceQuery plenty_of_space() {
  return [](const std::filesystem::path&) -> Result<std::uint64_t> { return std::uint64_t{1} << 40; };
}

// What a call gave, without its value: tests that compare several writes.
template <typename T>
Status status_of(const Result<T>& result) {
  return result ? Status{} : fail(result.error());
}

}  // namespace vrl::pregen::testing
