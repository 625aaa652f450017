// Each dimension on its own terms: the level an installed stack answers
// (sea, fluid, heights), the heights its surface search keeps to, and a cave
// view that is open where the game's final density is.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/stack_level.h"
#include "contract/preview_stack_level_record_json.h"

namespace vrl::wg {
namespace {

// A vanilla stack as the page sends it: a 320-block world's map target in every dimension.
std::string vanilla(const std::string& dimension, const std::string& map_target = R"("y":320,"cave_view":"off")") {
  return R"({"schema":"veyra-relief-lab-next.preview-stack.v1","seed":"0","minecraftVersion":"1_21_1","dimension":")" +
         dimension + R"(",)" + map_target + R"(,"levelMinY":-64,"levelMaxY":320})";
}

void expect_level(const PreviewStackLevel& level, const PreviewStackLevel& expected, const std::string& name) {
  EXPECT_EQ(json::dump_compact(record_json(level)), json::dump_compact(record_json(expected))) << name;
}

TEST(StackLevel, AnInstalledVanillaStackAnswersItsDimensionsLevel) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  const struct {
    const char* dimension;
    PreviewStackLevel level;
  } cases[] = {
      {"minecraft:overworld", {63, "minecraft:water", true, -64, 320}},
      {"minecraft:the_nether", {32, "minecraft:lava", false, 0, 128}},
      {"minecraft:the_end", {0, "minecraft:air", false, 0, 128}},
  };
  for (const auto& c : cases) {
    auto level = apply_preview_stack(*service, std::string("level:") + c.dimension, vanilla(c.dimension), std::nullopt);
    ASSERT_TRUE(level.has_value()) << level.error();
    expect_level(*level, c.level, c.dimension);
  }
}

TEST(StackLevel, ReadFromTheDocumentsOwnSettings) {
  const struct {
    const char* name;
    const char* document;
    PreviewStackLevel level;
  } cases[] = {
      {"a datapack's own settings",
       R"({"noiseGeneratorSettingsJson":{"sea_level":40,"default_fluid":{"Name":"minecraft:lava","Properties":{"level":"0"}},)"
       R"("aquifers_enabled":true,"noise":{"min_y":-128,"height":512}}})",
       {40, "minecraft:lava", true, -128, 384}},
      {"settings that say nothing", R"({"noiseGeneratorSettingsJson":{}})", {63, "minecraft:water", false, 0, 256}},
      {"settings by name only",
       R"({"noiseGeneratorSettingsJson":"minecraft:overworld"})",
       {63, "minecraft:water", false, 0, 256}},
      {"a fluid without a name",
       R"({"noiseGeneratorSettingsJson":{"default_fluid":"minecraft:lava"}})",
       {63, "minecraft:water", false, 0, 256}},
      {"no document", "[]", {63, "minecraft:water", false, 0, 256}},
  };
  for (const auto& c : cases) expect_level(preview_stack_level(StackDocument::parse(c.document)), c.level, c.name);
}

PreviewTile sample(const SamplerService& service, const std::string& revision, double minX, double minZ,
                   std::int32_t size, double step) {
  PreviewTileRequest request;
  request.revision = revision;
  request.minX = minX;
  request.minZ = minZ;
  request.maxX = minX + size * step;
  request.tileSize = size;
  request.surfaceAccuracy = SurfaceAccuracy::Local;
  auto tile = request_preview_tile(service, request);
  EXPECT_TRUE(tile.has_value()) << tile.error();
  return tile.value_or(PreviewTile{});
}

// The page asks for a 320-block world; the Nether and the End end at 127, so
// no surface lies above it (the Nether's solid ceiling no longer reads 319).
TEST(VanillaDimensionTiles, SurfacesStayWithinTheDimensionsHeights) {
  auto service = spawn_sampler_threads(2);
  ASSERT_TRUE(service.has_value());
  for (const char* dimension : {"minecraft:the_nether", "minecraft:the_end"}) {
    ASSERT_TRUE(apply_preview_stack(*service, dimension, vanilla(dimension), std::nullopt));
    const PreviewTile tile = sample(*service, dimension, -32.0, -32.0, 16, 4.0);
    int finite = 0;
    for (double surface : tile.surface) {
      if (!std::isfinite(surface)) continue;
      ++finite;
      EXPECT_GE(surface, 0.0) << dimension;
      EXPECT_LE(surface, 127.0) << dimension;
    }
    EXPECT_GT(finite, 0) << dimension << ": the centre of the map has ground";
  }
}

// Seed 0, 1.21.1: the game's final density at block (-23120, 17, -24111) is
// -0.08825768652338986 (an independently computed reference value): a cave.
// A cave view at Y 17 reads exactly that there, also for a stack without a
// terrain function of its own (a profile's), and the surface lies above it.
TEST(VanillaCaveView, OpenWhereTheGamesFinalDensityIsNegative) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  const std::string cave = R"("y":17,"cave_view":"layered")";
  ASSERT_TRUE(apply_preview_stack(*service, "cave:1", vanilla("minecraft:overworld", cave), std::nullopt));
  ASSERT_TRUE(apply_preview_stack(*service, "cave-bare:1",
                                  vanilla("minecraft:overworld", cave + R"(,"terrainDensityFunctionId":"<none>")"),
                                  std::nullopt));
  for (const char* revision : {"cave:1", "cave-bare:1"}) {
    // One quart per cell; the first interior cell (after the halo) sits at the tile's corner.
    const PreviewTile tile = sample(*service, revision, -23120.0 / 4.0, -24111.0 / 4.0, 4, 1.0);
    ASSERT_EQ(tile.terrain.size(), 49u);
    const std::size_t corner = 1 * 7 + 1;
    EXPECT_EQ(tile.terrain[corner], -0.08825768652338986) << revision;
    EXPECT_GT(tile.surface[corner], 17.0) << revision;
  }
}

}  // namespace
}  // namespace vrl::wg
