/*
 * The tests lay out small dimensions in a temporary folder and have create_operations_package back
 * up the region, entities and poi files that the chosen chunks fall in. Copies and manifest.json
 * land in a folder named after the operation id under the given parent. Free space comes from a
 * query passed in as a function, so a test can set the exact limit or make the query fail without
 * depending on the real disk. The refusal tests also check that no package folder was left behind.
 */
#include "pregen/chunks/operations_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Captures the number by value, so the query stays valid after this function returns; the path it
// is asked about is ignored.
FreeSpaceQuery fixed_space(std::uint64_t bytes) {
  return [bytes](const fs::path&) -> Result<std::uint64_t> { return bytes; };
}

TEST(OperationsPackage, FreeSpaceBoundary) {
  struct Case {
    std::uint64_t available;
    bool created;
  };
  // Exactly enough space is accepted and one byte less is refused. The files hold 6,000,000 +
  // 4,000,000 = 10,000,000 bytes, and 36,777,216 equals twice that plus 16,777,216, the amount
  // that suffices for the empty package further down.
  for (auto [available, created] : {Case{36'777'216, true}, Case{36'777'215, false}}) {
    SCOPED_TRACE(available);
    TempDir dir;
    const fs::path dimension = dir.path() / "world";
    write(dimension / "region" / "r.0.0.mca", std::string(6'000'000, 'r'));
    write(dimension / "poi" / "r.0.0.mca", std::string(4'000'000, 'p'));
    const fs::path parent = dir.path() / "config" / "chunk-operations" / "profile-1";
    auto package =
        create_operations_package(testing::held_dimension(dimension), parent, "op-1", {{0, 0}}, fixed_space(available));
    EXPECT_EQ(package.has_value(), created);
    if (created) {
      // The dimension has no entities folder, which is no error: it simply adds nothing to the
      // list.
      EXPECT_EQ(package->files, (std::vector<std::string>{"region/r.0.0.mca", "poi/r.0.0.mca"}));
      EXPECT_EQ(read_file(parent / "op-1" / "poi" / "r.0.0.mca").size(), 4'000'000u);
    } else {
      EXPECT_EQ(package.error(), "insufficient disk space for transactional backup: need 36777216, available 36777215");
      // Not even the topmost missing parent may exist, so space is checked before any folder is
      // created.
      EXPECT_FALSE(fs::exists(dir.path() / "config"));
    }
  }
}

TEST(OperationsPackage, QueryAsksTheNearestExistingAncestorAndItsFailureIsNamed) {
  TempDir dir;
  const fs::path dimension = dir.path() / "world";
  fs::create_directories(dimension);
  fs::path asked;
  // Captures by reference, so `asked` is set even if the callee works on a copy of the query.
  auto failing = [&](const fs::path& path) -> Result<std::uint64_t> {
    asked = path;
    return std::unexpected("no volume");
  };
  auto package = create_operations_package(testing::held_dimension(dimension),
                                           dir.path() / "config" / "chunk-operations" / "p", "op", {{0, 0}}, failing);
  EXPECT_EQ(package.error(), "could not determine backup disk capacity: no volume");
  // None of config, chunk-operations and p exists yet, so the search climbs past all three to the
  // temporary folder.
  EXPECT_EQ(asked, dir.path());
}

TEST(OperationsPackage, ManifestBytesAndOneIdOnlyOnce) {
  TempDir dir;
  const fs::path dimension = dir.path() / "world";
  // Chunk {-1, 5} falls in this file: regions are 32 chunks wide and round down, so x -1 gives
  // region -1 and z 5 gives region 0.
  write(dimension / "region" / "r.-1.0.mca", "abc");
  write(dimension / "entities" / "r.0.0.mca", "");
  fs::create_directories(dimension / "poi");
  const fs::path parent = dir.path() / "ops" / "profile-1";
  // The selection is unsorted and names {0, 0} twice; the manifest must list each chunk once, with
  // x -1 before x 0.
  auto package = create_operations_package(testing::held_dimension(dimension), parent, "op-1",
                                           {{0, 0}, {-1, 5}, {0, 0}}, fixed_space(36'777'216));
  ASSERT_TRUE(package) << package.error();
  const fs::path root = parent / "op-1";
  // The two listings are ordered differently: `files` has region before entities, while `sha256`
  // is sorted by key and has entities first. The root path is inserted without JSON escaping, so
  // this only matches if the temporary path needs none.
  EXPECT_EQ(read_file(root / "manifest.json"),
            "{\n"
            "  \"schema\": \"veyra-relief-lab.chunk-operations-package.v1\",\n"
            "  \"operation_id\": \"op-1\",\n"
            "  \"chunks\": [\n"
            "    {\n      \"x\": -1,\n      \"z\": 5\n    },\n"
            "    {\n      \"x\": 0,\n      \"z\": 0\n    }\n"
            "  ],\n"
            "  \"files\": [\n"
            "    \"region/r.-1.0.mca\",\n"
            "    \"entities/r.0.0.mca\"\n"
            "  ],\n"
            "  \"sha256\": {\n"
            "    \"entities/r.0.0.mca\": \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\",\n"
            "    \"region/r.-1.0.mca\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n"
            "  },\n"
            "  \"package_root\": \"" +
                root.string() +
                "\",\n"
                "  \"profile_id\": null,\n"
                "  \"dimension_id\": null,\n"
                "  \"world_fingerprint\": null,\n"
                "  \"protection_override_ids\": []\n"
                "}");
  // The manifest's temporary name must be gone once the package is complete.
  EXPECT_FALSE(fs::exists(root / "manifest.json.tmp"));
  // The id alone decides: another selection and ample space do not allow a second package under
  // op-1.
  EXPECT_EQ(
      create_operations_package(testing::held_dimension(dimension), parent, "op-1", {{0, 0}}, fixed_space(1u << 30))
          .error(),
      "operations package already exists");
}

TEST(OperationsPackage, RegionsWithoutFilesGiveAnEmptyPackage) {
  TempDir dir;
  const fs::path dimension = dir.path() / "world";
  fs::create_directories(dimension);
  // Chunk {64, 64} lies in region 2, 2 (64 / 32 = 2), for which the dimension has no file.
  auto package = create_operations_package(testing::held_dimension(dimension), dir.path() / "ops", "op", {{64, 64}},
                                           fixed_space(16'777'216));
  ASSERT_TRUE(package) << package.error();
  EXPECT_TRUE(package->files.empty());
  EXPECT_TRUE(package->sha256.empty());
  // The manifest is written even with nothing to copy, so the operation still has a record.
  EXPECT_TRUE(fs::exists(dir.path() / "ops" / "op" / "manifest.json"));
}

TEST(OperationsPackage, OnlyExistingFilesAreBackedUp) {
  TempDir dir;
  const fs::path dimension = dir.path() / "world";
  write(dimension / "region" / "r.1.0.mca", "abc");
  fs::create_directories(dimension / "entities");
  // Chunk {0, 0} needs r.0.0.mca, which is absent, and {32, 0} needs r.1.0.mca, which is there;
  // the absent one is skipped without an error.
  auto package = create_operations_package(testing::held_dimension(dimension), dir.path() / "ops", "op",
                                           {{0, 0}, {32, 0}}, fixed_space(1u << 30));
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->files, std::vector<std::string>{"region/r.1.0.mca"});
  // An entities folder without matching files gets no counterpart in the package.
  EXPECT_FALSE(fs::exists(dir.path() / "ops" / "op" / "entities"));
}

TEST(OperationsPackage, RefusalsBeforeAnythingIsWritten) {
  TempDir dir;
  const fs::path dimension = dir.path() / "world";
  fs::create_directories(dimension);
  // Ample space, so none of the refusals below can be due to the disk.
  const auto space = fixed_space(1u << 30);
  EXPECT_EQ(create_operations_package(testing::held_dimension(dimension), dir.path() / "ops", "../x", {{0, 0}}, space)
                .error(),
            "operation id must be path-safe");
  // Holding a dimension folder that does not exist succeeds, or the fixture would throw; the
  // refusal comes from create_operations_package.
  EXPECT_EQ(
      create_operations_package(testing::held_dimension(dir.path(), "none"), dir.path() / "ops", "op", {{0, 0}}, space)
          .error(),
      "managed world root does not exist");
  EXPECT_EQ(create_operations_package(testing::held_dimension(dimension), dir.path() / "ops", "op", {}, space).error(),
            "chunk reset selection is empty");
  // Checked once after all three calls, since they share the same parent folder.
  EXPECT_FALSE(fs::exists(dir.path() / "ops"));
}

}  // namespace
}  // namespace vrl::pregen
