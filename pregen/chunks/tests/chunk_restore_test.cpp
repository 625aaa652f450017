/*
 * Restores region files from the package of an earlier reset and checks both what is written and
 * what is refused. Each world used here starts with chunk (1, 1) already reset under "op-1"; a
 * test then alters the manifest, a backup or the live world and runs the restore. The checks on
 * id, fingerprint, identity, entry names and checksums come before the first write, so the refusal
 * tests look for live files still in their reset state. A successful restore leaves the package as
 * it was and can be repeated.
 */
#include "pregen/chunks/chunk_restore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/operations_manifest_reader.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::plenty_of_space;
using testing::RegionWorldFixture;
using vrl::testing::read_file;

// A world whose chunk (1, 1) was reset under "op-1".
struct ResetWorld : RegionWorldFixture {
  // EXPECT is used because the fatal ASSERT macros do not compile in a constructor. If this reset
  // fails, the failure is recorded but the body of the test still runs.
  ResetWorld() {
    add_regions({"r.0.0.mca"});
    auto package =
        reset_managed_dimension_chunks(app, "p1", "minecraft:overworld", "op-1", {{1, 1}}, {}, plenty_of_space());
    EXPECT_TRUE(package) << package.error();
  }
  Status restore(const std::string& operation_id = "op-1", const std::string& dimension = "minecraft:overworld") {
    return restore_managed_dimension_chunks(app, "p1", dimension, operation_id);
  }
  std::string live(const std::string& relative) const { return read_file(world / relative); }
  // The manifest with one key replaced (null removes it).
  void edit_manifest(const std::string& key, const json::Json& value) {
    // Only the manifest is rewritten; backups and journal stay as the reset left them, so a
    // refusal can be traced to the changed key.
    json::Json manifest = vrl::testing::read_json(package("op-1") / "manifest.json");
    if (value.is_null()) {
      manifest.erase(key);
    } else {
      manifest[key] = value;
    }
    testing::write_file(package("op-1") / "manifest.json", json::dump_pretty(manifest));
  }
};

TEST(ChunkRestore, PutsEveryBackupBackAndKeepsThePackage) {
  ResetWorld world;
  // Shows that the reset really changed the file; without this, finding the original bytes
  // afterwards would prove nothing.
  ASSERT_NE(world.live("region/r.0.0.mca"), world.originals.at("region/r.0.0.mca"));
  const std::string manifest = read_file(world.package("op-1") / "manifest.json");
  const std::string journal = read_file(world.package("op-1") / "journal.json");
  ASSERT_TRUE(world.restore());
  world.expect_originals();
  EXPECT_EQ(read_file(world.package("op-1") / "manifest.json"), manifest);
  EXPECT_EQ(read_file(world.package("op-1") / "journal.json"), journal);
  for (const auto& [relative, bytes] : world.originals) EXPECT_EQ(read_file(world.package("op-1") / relative), bytes);
  // The same package restores again.
  ASSERT_TRUE(world.restore());
  world.expect_originals();
}

TEST(ChunkRestore, PackageIdentity) {
  struct Case {
    const char* key;
    json::Json value;
    bool accepted;
  };
  // A null removes the key. An identity field that is absent is accepted, while one that is
  // present and different is refused. The replacement fingerprint has the 64 characters of a
  // SHA-256 in hex, so it differs in value and not in length.
  const Case cases[] = {
      {"profile_id", "p2", false},
      {"dimension_id", "minecraft:the_nether", false},
      {"world_fingerprint", std::string(64, 'a'), false},
      {"profile_id", nullptr, true},
      {"dimension_id", nullptr, true},
      {"world_fingerprint", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    ResetWorld world;
    world.edit_manifest(c.key, c.value);
    auto restored = world.restore();
    EXPECT_EQ(restored.has_value(), c.accepted);
    if (c.accepted) {
      world.expect_originals();
    } else {
      EXPECT_EQ(restored.error(), "operations package identity does not match managed world");
      EXPECT_EQ(world.live("poi/r.0.0.mca"), world.expected_reset("poi/r.0.0.mca", {{1, 1}}));
    }
  }
}

TEST(ChunkRestore, ChangedLevelDatIsRefusedByTheFingerprintCheckFirst) {
  ResetWorld world;
  // Two things are wrong at once: the manifest names another fingerprint, and level.dat no longer
  // matches the profile. The message tells which check ran first.
  world.edit_manifest("world_fingerprint", std::string(64, 'a'));
  testing::write_file(world.world / "level.dat", "another world");
  auto restored = world.restore();
  ASSERT_FALSE(restored);
  EXPECT_TRUE(restored.error().starts_with("managed world fingerprint changed: expected ")) << restored.error();
}

TEST(ChunkRestore, DeletedLiveFileIsRecreatedWithItsFolder) {
  ResetWorld world;
  // The folder goes too, so the restore has to create it before it can put the file back.
  fs::remove_all(world.world / "poi");
  ASSERT_TRUE(world.restore());
  world.expect_originals();
}

TEST(ChunkRestore, AnEntryListedTwiceIsRestoredOnce) {
  ResetWorld world;
  // One file is listed three times, apart from each other, so comparing neighbours alone would not
  // find the repeats.
  world.edit_manifest("files", json::Json::array({"poi/r.0.0.mca", "region/r.0.0.mca", "poi/r.0.0.mca",
                                                  "entities/r.0.0.mca", "poi/r.0.0.mca"}));
  ASSERT_TRUE(world.restore());
  world.expect_originals();
  EXPECT_FALSE(fs::exists(world.world / "poi" / "r.0.0.mca.veyra-candidate"));
}

TEST(ChunkRestore, OneChangedBackupByteStopsBeforeAnyWrite) {
  ResetWorld world;
  std::string backup = read_file(world.package("op-1") / "poi/r.0.0.mca");
  // Byte 9000 lies past the 8192-byte header, and the length stays the same, so neither a header
  // check nor a size check would notice the change; the checksum does.
  backup[9000] ^= 1;
  testing::write_file(world.package("op-1") / "poi/r.0.0.mca", backup);
  auto restored = world.restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), "operations package checksum mismatch: poi/r.0.0.mca");
  // A reset lists poi after region and entities. That those two are still in their reset state
  // shows that the checksums are verified before the first file is written.
  for (const auto& [relative, bytes] : world.originals) {
    EXPECT_EQ(world.live(relative), world.expected_reset(relative, {{1, 1}})) << relative;
  }
}

TEST(ChunkRestore, UnsafeOperationIdsAreRefused) {
  ResetWorld world;
  // The ids cover empty, separators, dots and length: "op.1" fails for its dot alone, and the 97
  // letters for their number alone.
  for (const std::string& id : std::vector<std::string>{"", "a/b", "..", "op.1", "../op-1", std::string(97, 'a')}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(world.restore(id).error(), "operation id must be path-safe");
  }
  // "op-9" is a valid id without a package, so it gets as far as the manifest. The 35 characters
  // compared are the fixed start of the message.
  EXPECT_EQ(world.restore("op-9").error().substr(0, 35), "could not read operations manifest:");
}

// A manifest may only name region files of the three folders: a restore
// never writes level.dat or anything else of the world.
TEST(ChunkRestore, EntriesThatAreNotRegionFilesAreRefusedBeforeAnyWrite) {
  for (const std::string entry : {"level.dat", "region/../level.dat", "data/r.0.0.mca", "region/r.0.0.mca.bak",
                                  "region/sub/r.0.0.mca", "poi/level.dat", "Region/r.0.0.mca", "region/"}) {
    SCOPED_TRACE(entry);
    ResetWorld world;
    const std::string level = world.live("level.dat");
    // A matching backup of the entry, so only the entry rule can refuse it.
    testing::write_file(world.package("op-1") / "level.dat", "evil");
    // A valid entry comes first. If entries were checked one at a time while restoring,
    // region/r.0.0.mca would already be written when the second is refused.
    json::Json files = json::Json::array({"region/r.0.0.mca", entry});
    json::Json digests = vrl::testing::read_json(world.package("op-1") / "manifest.json")["sha256"];
    digests[entry] = digest::sha256_hex("evil");
    world.edit_manifest("files", files);
    world.edit_manifest("sha256", digests);
    auto restored = world.restore();
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "operations package entry is not a region file: " + entry);
    EXPECT_EQ(world.live("level.dat"), level);
    EXPECT_EQ(world.live("region/r.0.0.mca"), world.expected_reset("region/r.0.0.mca", {{1, 1}}));
  }
  // The accepted side of the rule: a coordinate may have several digits and a leading minus or
  // plus.
  for (const std::string entry : {"region/r.0.0.mca", "entities/r.-1.+2.mca", "poi/r.10.-3.mca"}) {
    EXPECT_TRUE(check_region_file_entry(entry)) << entry;
  }
}

}  // namespace
}  // namespace vrl::pregen
