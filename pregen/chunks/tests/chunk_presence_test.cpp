/*
 * Checks which chunks are reported present in the region, entities and poi files, judged from the
 * location table at the start of each file. Handmade headers cover the byte-level rules and the
 * failures, and real worlds confirm the same reading on full data. The managed route first
 * resolves a stored profile and compares the world's fingerprint, then inspects the files. The
 * last test fixes the binary form in which the rows are handed to the page.
 */
#include "pregen/chunks/chunk_presence.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/chunk_dimension.h"
#include "pregen/chunks/chunk_presence_response.h"
#include "pregen/chunks/level_dat_seed.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/documents/world_identity.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;
using testing::write_file;
using vrl::testing::TempDir;

constexpr char kInvalidHeader[] = "invalid Anvil header during inspection";

// A header of `size` zero bytes with the given bytes set.
std::string header(std::size_t size, std::initializer_list<std::size_t> set_bytes = {}) {
  std::string bytes(size, '\0');
  // The index is not checked against the size, so callers must pass positions below it. One
  // non-zero byte is enough to make an entry count as used.
  for (std::size_t at : set_bytes) bytes[at] = '\x01';
  return bytes;
}

TEST(ChunkPresence, SyntheticHeaders) {
  TempDir dir;
  const fs::path dim = dir.path();
  // (0, 0): only the last byte of its location entry; (1, 0): a timestamp alone.
  write_file(dim / "region" / "r.0.0.mca", header(4096 * 2, {3, 4096 + 4}));
  // Exactly the location table: (31, 31) in r.-1.-1 uses bytes 4092 to 4095.
  write_file(dim / "entities" / "r.-1.-1.mca", header(4096, {4095}));
  // A folder where a file is expected counts as missing.
  fs::create_directories(dim / "poi" / "r.0.0.mca");
  // The request is unsorted and repeats (1, 0), yet the result has three rows in x, z order. (1,
  // 0) stays absent because a timestamp without a location does not count. Missing files, such as
  // region/r.-1.-1.mca, give false and not an error.
  auto rows = inspect_chunk_presence(dim, {{1, 0}, {-1, -1}, {0, 0}, {1, 0}});
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, (std::vector<ChunkPresence>{
                       {-1, -1, false, true, false}, {0, 0, true, false, false}, {1, 0, false, false, false}}));

  // An empty request succeeds with no rows.
  auto none = inspect_chunk_presence(dim, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(ChunkPresence, ShortHeadersEndTheInspection) {
  // One byte less than the location table and an empty file are both refused. A file that exists
  // but is too short is an error, unlike a missing one.
  for (std::size_t size : {std::size_t{4095}, std::size_t{0}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_file(dir.path() / "region" / "r.0.0.mca", header(8192, {0}));
    write_file(dir.path() / "poi" / "r.5.5.mca", header(size));
    // 160 / 32 is 5, so the second chunk leads to the short poi file. The good region file does
    // not help: no partial rows are returned.
    auto rows = inspect_chunk_presence(dir.path(), {{0, 0}, {160, 160}});
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), kInvalidHeader);
  }
}

TEST(ChunkPresence, UnreadableFileGivesItsOwnText) {
  // Permission bits do not stop root, so the read would succeed and the expectation below would
  // fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const fs::path file = dir.path() / "region" / "r.0.0.mca";
  write_file(file, header(4096));
  fs::permissions(file, fs::perms::none);
  auto rows = inspect_chunk_presence(dir.path(), {{0, 0}});
  ASSERT_FALSE(rows);
  // The system's own error text is passed on, which keeps an unreadable file apart from a
  // malformed one.
  EXPECT_EQ(rows.error(), "Permission denied");
}

TEST(ChunkPresence, ManagedDimensionChecksTheFingerprintFirst) {
  ManagedWorldFixture fixture;
  write_file(fixture.world / "region" / "r.0.0.mca", header(4096, {0}));
  auto rows = inspect_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld", {{0, 0}});
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, (std::vector<ChunkPresence>{{0, 0, true, false, false}}));

  // Only level.dat changes; the region file is still valid, so the failure comes from the world's
  // identity.
  write_file(fixture.world / "level.dat", "another world");
  auto changed = inspect_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld", {{0, 0}});
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().starts_with("managed world fingerprint changed: expected ")) << changed.error();

  // The fingerprint is still wrong at this point, so getting the id message shows that the id is
  // checked earlier.
  auto unsafe = inspect_managed_dimension_chunks(fixture.app, "p.1", "minecraft:overworld", {});
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error(), "operation id must be path-safe");
}

TEST(ChunkPresence, RealWorldRegisteredAsManaged) {
  TempDir dir;
  const fs::path world =
      testing::writable_copy(vrl::testing::realdata_dir() / "worlds" / "gomc-1_18_1-world", dir.path() / "world");
  vrl::testing::ScopedEnv config_home("XDG_CONFIG_HOME", (dir.path() / "config").string());
  auto config = resolve_chunk_config_dir();
  ASSERT_TRUE(config) << config.error();
  // The profile is built by hand around the copied world. Its fingerprint must be the SHA-256 of
  // this very level.dat, or the inspection below would refuse the world.
  json::Json profile = {{"schema", "veyra-relief-lab.pregen-managed-world.v2"},
                        {"profileId", "real"},
                        {"worldRoot", world.string()},
                        {"fingerprint", sha256_file(world / "level.dat", kMaxLevelDatBytes).value()},
                        {"dimensions", json::Json::array({{{"dimensionId", "minecraft:overworld"},
                                                           {"regionRoot", "region"},
                                                           {"entityRoot", "entities"},
                                                           {"poiRoot", "poi"}}})}};
  ASSERT_TRUE(save_pregen_document(*config, PregenDocumentKind::managed_world, "real", profile));

  std::vector<ChunkCoordinate> chunks;
  // x runs downward and z upward, so the request is not in set order. The 32 by 32 square touches
  // four region files, with region coordinates -1 and 0 on both axes.
  for (int x = 15; x >= -16; --x) {
    for (int z = -16; z <= 15; ++z) chunks.push_back({x, z});
  }
  auto rows = inspect_managed_dimension_chunks(*config, "real", "minecraft:overworld", chunks);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1024u);
  // In set order whatever order the request used.
  EXPECT_EQ((ChunkCoordinate{rows->front().x, rows->front().z}), (ChunkCoordinate{-16, -16}));
  EXPECT_EQ((ChunkCoordinate{rows->back().x, rows->back().z}), (ChunkCoordinate{15, 15}));
  int terrain = 0, entities = 0, poi = 0, terrain_beside_missing_poi = 0;
  for (const auto& row : *rows) {
    // The flags are booleans, so adding them counts the rows where they are set.
    terrain += row.terrain;
    entities += row.entities;
    poi += row.poi;
    // poi/r.-1.0.mca is missing; its region and entities files are not.
    if (row.x < 0 && row.z >= 0) {
      EXPECT_FALSE(row.poi);
      terrain_beside_missing_poi += row.terrain;
    }
  }
  EXPECT_EQ(terrain, 593);
  EXPECT_EQ(entities, 80);
  EXPECT_EQ(poi, 5);
  // Guards the check in the loop: without terrain in that quarter, the absent poi flags would not
  // show that one missing file leaves the other kinds readable.
  EXPECT_GT(terrain_beside_missing_poi, 0);
}

TEST(ChunkPresence, RealRegionFiles) {
  const fs::path folder = vrl::testing::realdata_dir() / "worlds" / "nbt-1_20_4-regions";
  std::vector<ChunkCoordinate> region;
  // -96 to -65 on both axes is exactly the 1024 chunks of r.-3.-3.mca.
  for (int x = -96; x < -64; ++x) {
    for (int z = -96; z < -64; ++z) region.push_back({x, z});
  }
  auto rows = inspect_chunk_presence(folder, region);
  ASSERT_TRUE(rows) << rows.error();
  std::vector<ChunkCoordinate> terrain, entities, poi;
  for (const auto& row : *rows) {
    if (row.terrain) terrain.push_back({row.x, row.z});
    if (row.entities) entities.push_back({row.x, row.z});
    if (row.poi) poi.push_back({row.x, row.z});
  }
  const std::vector<ChunkCoordinate> five = {{-95, -86}, {-95, -85}, {-94, -86}, {-94, -85}, {-91, -87}};
  EXPECT_EQ(terrain, five);
  EXPECT_EQ(entities, five);
  // None of these six chunks has terrain or entities, so the three kinds have to be read
  // independently of each other.
  EXPECT_EQ(poi,
            (std::vector<ChunkCoordinate>{{-94, -71}, {-82, -67}, {-78, -70}, {-77, -84}, {-77, -73}, {-77, -68}}));
}

// The page's decoder reads this file (ui/src/bridge/chunkPresenceDecoder.test.ts
// lists the same rows); rerun with VRL_UPDATE_PAGE_FIXTURES=1 after a
// deliberate change of the encoding.
TEST(ChunkPresenceResponse, PacksTheRowsAsThePageReadsThem) {
  const std::vector<ChunkPresence> rows{
      {-1, -1, false, true, false}, {0, 2147483647, true, false, true}, {-2147483647 - 1, 40, true, true, true}};
  const std::vector<std::uint8_t> bytes = build_chunk_presence_response(rows);
  // Values are little-endian and stored by column: 8 bytes of header, 12 of x, 12 of z and one
  // flag byte per row, 35 bytes in all. Terrain counts 1, entities 2 and poi 4, so the second row,
  // with terrain and poi, gives 5.
  const std::vector<std::uint8_t> expected{1,    0,    0,    0,    3,    0,    0,    0,  // version, rows
                                           0xff, 0xff, 0xff, 0xff, 0,    0,    0,    0,    0,  0, 0, 0x80,  // x
                                           0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 40, 0, 0, 0,     // z
                                           2,    5,    7};                                                  // flags
  EXPECT_EQ(bytes, expected);
  // With no rows the header remains, holding the version and a count of zero.
  EXPECT_EQ(build_chunk_presence_response({}), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

  // No value means that the stored fixture and these bytes agree.
  EXPECT_EQ(vrl::testing::page_fixture_mismatch(fs::path(VRL_PAGE_PREGEN_FIXTURE_DIR) / "chunkPresence.v1.bin", bytes),
            std::nullopt);
}

}  // namespace
}  // namespace vrl::pregen
