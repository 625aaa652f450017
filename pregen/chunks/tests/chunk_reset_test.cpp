/*
 * Runs chunk resets on a small region world on disk and compares the live files, the backups in
 * the operation's package, the manifest and the journal with what they should hold. A reset backs
 * the affected files up before it clears their header entries, and a later restore works from that
 * package. The tests lean on this order: they stop a reset at successive points, plant leftovers
 * of a swap, refuse by zone or by free space, and then look at which files exist and whether a
 * restore or a retry still works.
 */
#include "pregen/chunks/chunk_reset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/chunk_operation_points.h"
#include "pregen/chunks/chunk_restore.h"
#include "pregen/chunks/operations_manifest_reader.h"
#include "pregen/chunks/reset_journal.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::content_of;
using testing::plenty_of_space;
using testing::region_bytes;
using testing::RegionWorldFixture;
using vrl::testing::read_file;

// The free-space answer is supplied here so that a result does not depend on the disk the tests
// run on. The test of a nearly full volume calls the function directly with a query of its own.
Result<OperationsPackage> reset(RegionWorldFixture& world, const std::string& operation_id,
                                const std::vector<ChunkCoordinate>& chunks,
                                const std::vector<std::string>& overrides = {}) {
  return reset_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", operation_id, chunks, overrides,
                                        plenty_of_space());
}

Status restore(RegionWorldFixture& world, const std::string& operation_id) {
  return restore_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", operation_id);
}

// The id is fixed, so the text matches only the journal of a package made under "op-1".
std::string journal_of(const std::vector<std::string>& files, ResetJournalState state) {
  return reset_journal_text("op-1", state, files);
}

TEST(ChunkReset, ClearsTheSameEntriesInRegionEntitiesAndPoiAndJournalsThem) {
  RegionWorldFixture world;
  world.add_regions({"r.0.0.mca", "r.1.0.mca"});
  // The list is unsorted and names (0, 0) twice. The package must hold it sorted and without the
  // duplicate, while the override ids below come back exactly as given. All these chunks have
  // coordinates from 0 to 31 and so fall in r.0.0, which leaves r.1.0 untouched.
  const std::vector<ChunkCoordinate> chunks{{31, 31}, {0, 0}, {5, 7}, {0, 0}};
  auto package = reset(world, "op-1", chunks, {"zone-b", "zone-a", "zone-b"});
  ASSERT_TRUE(package) << package.error();
  const std::vector<std::string> files{"region/r.0.0.mca", "entities/r.0.0.mca", "poi/r.0.0.mca"};
  EXPECT_EQ(package->files, files);
  EXPECT_EQ(package->chunks, (std::vector<ChunkCoordinate>{{0, 0}, {5, 7}, {31, 31}}));
  EXPECT_EQ(package->profile_id, "p1");
  EXPECT_EQ(package->dimension_id, "minecraft:overworld");
  EXPECT_EQ(package->world_fingerprint, world.profile["fingerprint"].get<std::string>());
  EXPECT_EQ(package->protection_override_ids, (std::vector<std::string>{"zone-b", "zone-a", "zone-b"}));
  for (const auto& file : files) {
    const std::string now = read_file(world.world / file);
    EXPECT_EQ(now, world.expected_reset(file, chunks)) << file;
    // A reset zeroes header entries and leaves the chunk data in place, so the file must not
    // shrink.
    EXPECT_EQ(now.size(), world.originals.at(file).size());
    // (31, 31) is the last entry of both tables.
    EXPECT_EQ(now.substr(4092, 4), std::string(4, '\0'));
    // The entry index is 31 + 31 * 32 = 1023, and entries are 4 bytes long: byte 4092 of the first
    // 4096-byte table, and 4096 + 4092 = 8188 in the second.
    EXPECT_EQ(now.substr(8188, 4), std::string(4, '\0'));
    EXPECT_EQ(read_file(world.package("op-1") / file), world.originals.at(file));
  }
  // Files of other regions are not part of the package and stay as they were.
  EXPECT_EQ(read_file(world.world / "region/r.1.0.mca"), world.originals.at("region/r.1.0.mca"));
  EXPECT_EQ(read_file(world.package("op-1") / "journal.json"), journal_of(files, ResetJournalState::completed));
  auto stored = read_operations_manifest(world.package("op-1"));
  ASSERT_TRUE(stored) << stored.error();
  // Comparing the serialized forms covers each field that the manifest writes, so the stored
  // package and the returned one cannot drift apart in one of them unnoticed.
  EXPECT_EQ(json::dump_compact(operations_package_json(*stored)),
            json::dump_compact(operations_package_json(*package)));
}

TEST(ChunkReset, LiveFileEdgeCases) {
  struct Case {
    const char* what;
    std::string bytes;
    bool reset;
  };
  // The entry of (3, 4) is cleared beforehand, so the reset finds nothing to change and must still
  // succeed.
  std::string zero_entries = region_bytes(9, 0);
  zero_entries = testing::reset_bytes(zero_entries, {{3, 4}});
  // The header is two tables of 4096 bytes, so 8192 bytes are the least a file may have: 8191 and
  // 0 are refused, and a file with no chunk data behind the tables is accepted.
  const Case cases[] = {
      {"exactly the two tables", region_bytes(7, 0), true},
      {"one byte short", region_bytes(7, 0).substr(0, 8191), false},
      {"entries already zero", zero_entries, true},
      {"zero length", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegionWorldFixture world;
    world.add("region/r.0.0.mca", c.bytes);
    auto package = reset(world, "op-1", {{3, 4}});
    if (c.reset) {
      ASSERT_TRUE(package) << package.error();
      EXPECT_EQ(read_file(world.world / "region/r.0.0.mca"), world.expected_reset("region/r.0.0.mca", {{3, 4}}));
      continue;
    }
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error(), "invalid Anvil header: " + (world.world / "region/r.0.0.mca").string());
    // The file was backed up first, and nothing is journalled as done.
    EXPECT_EQ(read_file(world.package("op-1") / "region/r.0.0.mca"), c.bytes);
    EXPECT_EQ(read_file(world.package("op-1") / "journal.json"), journal_of({}, ResetJournalState::resetting));
    EXPECT_EQ(read_file(world.world / "region/r.0.0.mca"), c.bytes);
  }
}

TEST(ChunkReset, ProtectedZoneRefusesBeforeAnyPackage) {
  RegionWorldFixture world;
  world.add_regions({"r.0.0.mca"});
  world.profile["protectionZones"] =
      json::Json::array({{{"id", "spawn"},
                          {"dimensionId", "minecraft:overworld"},
                          {"selection", {{"kind", "square"}, {"center", {{"x", 0}, {"z", 0}}}, {"radiusChunks", 2}}},
                          {"overrideAllowed", true}}});
  // The reset is given only the app folder, so a change to the profile in memory has no effect
  // until it is saved.
  world.save();
  // (10, 10) is outside the square of radius 2 and (1, 1) inside; one protected chunk is enough to
  // refuse the whole request.
  auto refused = reset(world, "op-1", {{10, 10}, {1, 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "chunk reset intersects protected zone 'spawn'");
  EXPECT_FALSE(fs::exists(world.app / "chunk-operations"));
  world.expect_originals();
  // The same chunks pass once the zone is listed, because its overrideAllowed is true as well;
  // both are needed.
  ASSERT_TRUE(reset(world, "op-2", {{10, 10}, {1, 1}}, {"spawn"}));
}

TEST(ChunkReset, SecondResetBacksUpTheFilesAsTheyAreNow) {
  RegionWorldFixture world;
  world.add_regions({"r.0.0.mca"});
  ASSERT_TRUE(reset(world, "op-1", {{1, 1}}));
  // These bytes already have the entry cleared. The second package must hold them and not the
  // original bytes, so restoring "op-2" would lead back to the state after the first reset.
  const std::string after_first = read_file(world.world / "poi/r.0.0.mca");
  auto again = reset(world, "op-2", {{1, 1}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(world.package("op-2") / "poi/r.0.0.mca"), after_first);
  // An id that is already taken is refused, which keeps a second run from replacing the backups of
  // the first.
  EXPECT_EQ(reset(world, "op-2", {{1, 1}}).error(), "operations package already exists");
}

// Counts every point at which a crash can hit the reset: the package's
// folder, backups and manifests, each step of each activation, each
// journal write. Once stopped, everything after stops too, as in a crash.
struct CrashAt {
  // Counted from zero: with 2, the first two calls of ask() return false, and the third and all
  // later ones return true.
  int stop_at;
  std::atomic<int> seen{0};
  std::atomic<bool> stopped{false};
  bool ask() {
    if (stopped) return true;
    if (seen++ == stop_at) stopped = true;
    return stopped;
  }
};

TEST(ChunkReset, AStopAtEveryStepLosesNothing) {
  const std::vector<ChunkCoordinate> chunks{{0, 0}, {31, 3}, {7, 2}};
  bool finished = false;
  int stops = 0;
  int live_checked = 0;
  // Each pass takes a fresh world and stops one point later than the pass before, until a reset
  // gets through to success. The limit of 400 ends the test if that does not happen.
  for (int stop_at = 0; !finished; ++stop_at) {
    SCOPED_TRACE(stop_at);
    ASSERT_LT(stop_at, 400);
    RegionWorldFixture world;
    world.add_regions({"r.0.0.mca"});
    CrashAt crash{stop_at};
    {
      // Both hooks share one counter, so durable file steps and chunk operation points are
      // numbered in the order they occur. The hooks must be gone before the checks below, since
      // the restore and the retry have to run without a stop: the scoped one ends with this block,
      // the other is cleared by hand because it refers to the local counter.
      shell::ScopedDurableInterruption durable([&](shell::DurablePoint) { return crash.ask(); });
      chunk_operation_hook() = [&](ChunkOperationPoint) { return crash.ask(); };
      auto package = reset(world, "op-1", chunks);
      chunk_operation_hook() = nullptr;
      finished = package.has_value();
    }
    // Every live file is there and whole: old or reset.
    std::map<std::string, std::string> held;
    for (const auto& [relative, original] : world.originals) {
      auto now = content_of(world.world / relative);
      ASSERT_TRUE(now) << relative << " is missing";
      EXPECT_TRUE(*now == original || *now == world.expected_reset(relative, chunks)) << relative;
      held[relative] = *now;
      ++live_checked;
    }
    ++stops;
    // The manifest decides what can be undone. Once it exists, a restore must bring back the
    // original bytes, and `held` is updated to match. Without it there must be no journal either,
    // so a journal on disk implies a manifest to restore from.
    if (fs::exists(world.package("op-1") / "manifest.json")) {
      ASSERT_TRUE(restore(world, "op-1"));
      world.expect_originals();
      for (auto& [relative, bytes] : held) bytes = world.originals.at(relative);
    } else {
      EXPECT_FALSE(fs::exists(world.package("op-1") / "journal.json"));
    }
    // A new id is needed because the stopped reset may have left the folder of "op-1" behind. The
    // new backups must equal the live files as they stand now, whether original, reset or
    // restored.
    auto retry = reset(world, "op-2", chunks);
    ASSERT_TRUE(retry) << retry.error();
    for (const auto& file : retry->files) EXPECT_EQ(read_file(world.package("op-2") / file), held.at(file)) << file;
  }
  std::printf("stops %d, live files checked %d, all present\n", stops, live_checked);
}

// A kill in an earlier build's swap could leave a region file away under
// its previous name, and any swap can leave a candidate: a reset or a
// restore puts every such leftover of the dimension right first, also
// beside files it does not touch.
TEST(ChunkReset, LeftoversAnywhereInTheDimensionAreRecoveredFirst) {
  for (bool by_restore : {false, true}) {
    SCOPED_TRACE(by_restore ? "restore" : "reset");
    RegionWorldFixture world;
    world.add_regions({"r.0.0.mca", "r.3.3.mca"});
    if (by_restore) {
      // The package for the restore has to be made before the leftovers are planted; otherwise
      // this reset would clear them up and the restore would find nothing to do.
      ASSERT_TRUE(reset(world, "op-1", {{1, 1}}));
    }
    const fs::path away = world.world / "entities/r.3.3.mca";
    // The live name is now missing, and its whole bytes exist only under the backup name, next to
    // a partial candidate. Recovery must move the backup back and discard the candidate. Chunk (1,
    // 1) lies in r.0.0, so the operation itself has no reason to touch r.3.3.
    fs::rename(away, anvil_siblings(away).backup);
    testing::write_file(anvil_siblings(away).temp, "half a candidate");
    testing::write_file(anvil_siblings(world.world / "poi/r.3.3.mca").temp, "stale");
    if (by_restore) {
      ASSERT_TRUE(restore(world, "op-1"));
    } else {
      ASSERT_TRUE(reset(world, "op-1", {{1, 1}}));
    }
    EXPECT_EQ(read_file(away), world.originals.at("entities/r.3.3.mca"));
    for (const char* folder : {"region", "entities", "poi"}) {
      for (const auto& entry : fs::directory_iterator(world.world / folder)) {
        // extension() returns the last suffix only, so a leftover such as
        // r.3.3.mca.veyra-candidate shows up as ".veyra-candidate".
        EXPECT_EQ(entry.path().extension(), ".mca") << entry.path();
      }
    }
  }
}

// The world's own volume is asked too: a reset whose candidates (and, on a
// file system without links, previous copies) would not fit beside the
// live files is refused before a package or any file is written.
TEST(ChunkReset, ANearlyFullWorldVolumeRefusesBeforeAnythingIsWritten) {
  RegionWorldFixture world;
  world.add_regions({"r.0.0.mca"});
  std::uint64_t affected = 0;
  // The world holds files of region r.0.0 only, so the reset of one chunk there affects every file
  // in the sum.
  for (const auto& [relative, bytes] : world.originals) affected += bytes.size();
  const std::uint64_t needed = package_space_needed(affected);
  // The two values sit on either side of the limit: one byte too few is refused, exactly enough is
  // accepted.
  for (std::uint64_t world_free : {needed - 1, needed}) {
    SCOPED_TRACE(world_free);
    std::vector<fs::path> asked;
    FreeSpaceQuery space = [&](const fs::path& path) -> Result<std::uint64_t> {
      asked.push_back(path);
      if (path.string().starts_with(world.world.string())) return world_free;
      // Other paths report 1 TiB, so only the world's volume can cause the refusal.
      return std::uint64_t{1} << 40;
    };
    auto package = reset_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", "op-1", {{2, 2}}, {}, space);
    if (world_free == needed) {
      ASSERT_TRUE(package) << package.error();
      continue;
    }
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error(), "insufficient disk space for chunk reset in " + world.world.string() + ": need " +
                                   std::to_string(needed) + ", available " + std::to_string(needed - 1));
    // The world's volume is the first and only one asked when it is too full, so the refusal comes
    // before any other query.
    EXPECT_EQ(asked, std::vector<fs::path>{world.world});
    EXPECT_FALSE(fs::exists(world.app / "chunk-operations"));
    world.expect_originals();
  }
}

}  // namespace
}  // namespace vrl::pregen
