#pragma once
// Whether a world holds terrain, entity and point-of-interest data for each
// chunk, decided from the location tables of its region files alone.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "pregen/chunks/chunk_coordinate.h"

namespace vrl::pregen {

struct ChunkPresence {
  std::int32_t x = 0;
  std::int32_t z = 0;
  bool terrain = false;
  bool entities = false;
  bool poi = false;
  bool operator==(const ChunkPresence&) const = default;
};

// One row per member of the chunk set, in set order. A missing file or
// folder means absent; a file shorter than its location table fails the
// whole inspection. Reads only the location tables, each file once.
Result<std::vector<ChunkPresence>> inspect_chunk_presence(const std::filesystem::path& dimension_folder,
                                                          const std::vector<ChunkCoordinate>& chunks);

// The dimension resolved from its profile and the world's level.dat checked
// against the profile's fingerprint before the region files are read.
Result<std::vector<ChunkPresence>> inspect_managed_dimension_chunks(const std::filesystem::path& config_folder,
                                                                    std::string_view profile_id,
                                                                    std::string_view dimension_id,
                                                                    const std::vector<ChunkCoordinate>& chunks);

}  // namespace vrl::pregen
