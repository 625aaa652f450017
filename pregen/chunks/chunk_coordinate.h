#pragma once
// Chunk coordinates, the sorted chunk set the chunk operations iterate, and
// where a chunk lives in the Anvil region files: the file's name and the
// header entries that say whether the chunk is there.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"

namespace vrl::pregen {

struct ChunkCoordinate {
  std::int32_t x = 0;
  std::int32_t z = 0;
  // By x, then by z.
  auto operator<=>(const ChunkCoordinate&) const = default;
};

struct RegionCoordinate {
  std::int32_t x = 0;
  std::int32_t z = 0;
  bool operator==(const RegionCoordinate&) const = default;
};

// The three region folders of a dimension, always in this order.
inline constexpr std::string_view kRegionFolders[] = {"region", "entities", "poi"};

// Location entries fill the first 4096 bytes of a region file, timestamps the next 4096.
inline constexpr std::size_t kRegionLocationTableBytes = 4096;
inline constexpr std::size_t kRegionHeaderBytes = 8192;
inline constexpr std::size_t kRegionEntryBytes = 4;
// The largest region file the game writes: the header and 1024 chunks of at
// most 255 sectors of 4 KiB (a larger chunk goes to a file of its own).
inline constexpr std::uint64_t kMaxRegionFileBytes = kRegionHeaderBytes + 1024ull * 255u * 4096u;

// Sorted, without duplicates.
std::vector<ChunkCoordinate> chunk_set(std::vector<ChunkCoordinate> chunks);

RegionCoordinate region_of(ChunkCoordinate chunk);
// 0 to 31 on both axes, negative coordinates included.
ChunkCoordinate local_position(ChunkCoordinate chunk);
std::size_t location_entry_offset(ChunkCoordinate chunk);
std::size_t timestamp_entry_offset(ChunkCoordinate chunk);

// "r.{x}.{z}.mca"
std::string region_file_name(ChunkCoordinate chunk);
Result<RegionCoordinate> parse_region_file_name(std::string_view file_name);
// Names sorted by their bytes, without duplicates.
std::vector<std::string> region_file_set(const std::vector<ChunkCoordinate>& chunks);

// {"x": int, "z": int} or [x, z], each a signed 32-bit integer.
Result<ChunkCoordinate> chunk_coordinate_from_json(const json::Json& value);
json::Json chunk_coordinate_json(ChunkCoordinate chunk);

}  // namespace vrl::pregen
