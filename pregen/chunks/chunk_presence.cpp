/*
 * Answers presence by looking up each chunk's four-byte location entry in its region file, once
 * for each of the three region folders. Location tables are cached for the length of one call, and
 * so are missing files, so many chunks of one region cost one read per folder. The managed variant
 * first resolves the dimension and checks the world's identity, then hands over to the plain
 * inspection.
 */
#include "pregen/chunks/chunk_presence.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/bounded_read.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/documents/file_kind.h"
#include "pregen/documents/world_identity.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

using LocationTable = std::array<unsigned char, kRegionLocationTableBytes>;

// None when the path is not a regular file. Reads the location table only:
// nothing behind it decides presence.
Result<std::optional<LocationTable>> read_location_table(const fs::path& path) {
  // A missing file is a successful empty answer, not an error, so the caller can cache it like a
  // table.
  if (!names_regular_file(path)) return std::optional<LocationTable>();
  auto start = read_bounded_file_start(path, kRegionLocationTableBytes, kMaxRegionFileBytes);
  if (!start) return fail(start.error().message());
  // A file that exists but is too short, an empty one included, is an error: reporting its chunks
  // as absent would hide the damage.
  if (start->size() < kRegionLocationTableBytes) return fail("invalid Anvil header during inspection");
  LocationTable table{};
  std::memcpy(table.data(), start->data(), table.size());
  return std::optional<LocationTable>(table);
}

}  // namespace

Result<std::vector<ChunkPresence>> inspect_chunk_presence(const fs::path& dimension_folder,
                                                          const std::vector<ChunkCoordinate>& chunks) {
  // Tables already read, by folder and file name; results do not depend on reading order.
  std::map<std::string, std::optional<LocationTable>> tables[std::size(kRegionFolders)];
  std::vector<ChunkPresence> rows;
  for (const ChunkCoordinate& chunk : chunk_set(chunks)) {
    const std::string file_name = region_file_name(chunk);
    bool present[std::size(kRegionFolders)] = {};
    for (std::size_t folder = 0; folder < std::size(kRegionFolders); ++folder) {
      auto cached = tables[folder].find(file_name);
      if (cached == tables[folder].end()) {
        auto table = read_location_table(dimension_folder / kRegionFolders[folder] / file_name);
        if (!table) return fail(table.error());
        // An empty optional is stored too, so a missing file is not looked for again with the next
        // chunk of its region.
        cached = tables[folder].emplace(file_name, std::move(*table)).first;
      }
      if (!cached->second) continue;
      const std::size_t offset = location_entry_offset(chunk);
      const auto& table = *cached->second;
      // One nonzero byte is enough: an entry of 0, 0, 2, 1 combines to 3 and counts as present,
      // while four zeros mean absent.
      present[folder] = (table[offset] | table[offset + 1] | table[offset + 2] | table[offset + 3]) != 0;
    }
    // The three flags depend on the order of kRegionFolders: region, entities, poi. Reordering
    // that array would swap the meaning of the columns.
    rows.push_back({chunk.x, chunk.z, present[0], present[1], present[2]});
  }
  return rows;
}

Result<std::vector<ChunkPresence>> inspect_managed_dimension_chunks(const fs::path& config_folder,
                                                                    std::string_view profile_id,
                                                                    std::string_view dimension_id,
                                                                    const std::vector<ChunkCoordinate>& chunks) {
  auto target = resolve_managed_dimension(config_folder, profile_id, dimension_id);
  if (!target) return fail(target.error());
  // Runs before any region file is opened, so a different world at the same path gives an error,
  // not rows.
  if (auto same_world = check_managed_world_fingerprint(target->profile, target->world_root); !same_world) {
    return fail(same_world.error());
  }
  return inspect_chunk_presence(target->dimension_folder, chunks);
}

}  // namespace vrl::pregen
