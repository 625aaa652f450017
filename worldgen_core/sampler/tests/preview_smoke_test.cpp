/*
 * Runs the preview smoke check, which builds a stack from a profile folder and samples one tile of
 * it, and checks the counts and source keys it reports. Profiles are written as zips into a
 * temporary folder, so the path from archive to sampled cell is covered. The other tests stop
 * early: one at the tile size check, one at stack assembly, whose error must come back as it was.
 */
#include "worldgen_core/sampler/output/preview_smoke.h"

#include <gtest/gtest.h>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::wg {
namespace {

namespace fs = std::filesystem;

// A profile folder with one datapack that names the map's terrain function
// (without one, a vanilla stack has no terrain values).
fs::path make_profile(const fs::path& root) {
  // The mod jar adds 0.05 to the overworld offset under a name of its own; the datapack supplies
  // the terrain function by pointing it at sloped_cheese.
  vrl::testing::write_zip(root / "mods/shaper.jar",
                          {{"data/shaper/worldgen/density_function/offset_lift.json",
                            R"({"type":"minecraft:add","argument1":"minecraft:overworld/offset","argument2":0.05})"}});
  vrl::testing::write_zip(root / "datapacks/extra.zip",
                          {{"data/mymod/worldgen/density_function/flat.json", "0.25"},
                           {"data/minecraft/worldgen/density_function/overworld/map_simple_terrain.json",
                            R"("minecraft:overworld/sloped_cheese")"}});
  return root;
}

TEST(PreviewSmoke, RefusesTileSizesBeforeBuildingAnything) {
  const struct {
    std::int32_t size;
    const char* error;
  } cases[] = {
      {0, "tile_size must be positive"}, {-5, "tile_size must be positive"}, {257, "tile_size must be <= 256"}};
  for (const auto& c : cases) {
    // The profile path does not exist, so getting the size message shows that the size is checked
    // before the folder is read. 257 is the first size over the limit.
    auto result = smoke_preview_stack("/nonexistent/profile", {}, "0", "minecraft:overworld", c.size, true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(PreviewSmoke, SamplesOneTileWithItsHaloTwiceInARow) {
  vrl::testing::TempDir dir;
  const fs::path profile = make_profile(dir.path() / "pack");
  // Size 1 is the smallest allowed tile. The second pass reuses the same profile folder, so the
  // first run must leave it usable.
  for (std::int32_t size : {16, 1}) {
    auto result = smoke_preview_stack(profile.string(), {}, "1234", "minecraft:overworld", size, true);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The halo adds 3 samples to each side length: size 16 gives 19 x 19 = 361 cells, size 1 gives
    // 4 x 4 = 16.
    const std::uint64_t cells = static_cast<std::uint64_t>(size + 3) * static_cast<std::uint64_t>(size + 3);
    EXPECT_EQ(result->sampled_cells, cells);
    EXPECT_EQ(result->tile_size, size);
    EXPECT_EQ(result->finite_terrain_samples, cells);
    EXPECT_EQ(result->finite_surface_samples, cells);
    EXPECT_FALSE(result->palette.empty());
    EXPECT_EQ(result->seed, "1234");
    // No keys were passed in, yet both archives are selected, the mod jar ahead of the datapack.
    EXPECT_EQ(result->selected_source_keys,
              (std::vector<std::string>{"mod_jar:mods/shaper.jar", "datapack_zip:datapacks/extra.zip"}));
    EXPECT_EQ(result->source_profile_path, profile.string());

    const json::Json written = contract::record_json(*result);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // The keys are compared as a list, so a change in their order fails as well as a missing or
    // extra one.
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "sourceProfilePath", "dimension", "seed", "selectedSourceKeys",
                                              "sourceStackFingerprint", "sampledCells", "tileSize", "palette",
                                              "finiteSurfaceSamples", "finiteTerrainSamples", "warnings"}));
    EXPECT_EQ(written["schema"], "veyra-relief-lab-next.profile-preview-smoke.v1");
    EXPECT_EQ(written["sampledCells"], cells);
  }
}

// Real datapacks that reshape the overworld's terrain and oceans sample end to
// end: every cell of the tile has a surface and a biome.
TEST(PreviewSmoke, SamplesTheRealDatapacks) {
  vrl::testing::TempDir dir;
  const fs::path packs = vrl::testing::realdata_dir() / "datapacks";
  for (const char* pack : {"oceania", "deeper-oceans"}) {
    vrl::testing::write_zip_of_folder(dir.path() / "world/datapacks" / (std::string(pack) + ".zip"), packs / pack);
  }
  auto result = smoke_preview_stack((dir.path() / "world").string(), {}, "0", "minecraft:overworld", 8, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  // 8 + 3 = 11 samples a side.
  EXPECT_EQ(result->sampled_cells, 11u * 11u);
  EXPECT_EQ(result->finite_surface_samples, result->sampled_cells);
  // The packs were written with oceania first, so this order does not follow creation; for these
  // two it is alphabetical.
  EXPECT_EQ(result->selected_source_keys, (std::vector<std::string>{"datapack_zip:datapacks/deeper-oceans.zip",
                                                                    "datapack_zip:datapacks/oceania.zip"}));
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_FALSE(result->palette.empty());
}

TEST(PreviewSmoke, AssemblyFailuresPassThroughUnchanged) {
  vrl::testing::TempDir dir;
  const fs::path profile = dir.path() / "empty";
  fs::create_directories(profile);
  const std::vector<std::string> keys = {"datapack_zip:datapacks/missing.zip"};
  // The expected text comes from the builder itself, called with the same arguments, so rewording
  // its message does not break this test. Tile size 4 is valid, which lets the smoke call get as
  // far as assembly.
  auto expected = build_preview_stack(profile.string(), keys, "0", "minecraft:overworld", "1_21_1", true);
  ASSERT_FALSE(expected.has_value());
  auto result = smoke_preview_stack(profile.string(), keys, "0", "minecraft:overworld", 4, true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), expected.error());
}

}  // namespace
}  // namespace vrl::wg
