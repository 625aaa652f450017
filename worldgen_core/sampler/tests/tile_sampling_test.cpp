/*
 * Checks what a preview stack document turns into when columns are sampled: a surface height, a
 * terrain value and a biome. The documents use simple gradients, so the expected numbers can be
 * worked out by hand. Most tests append a few keys to one base document, compile it and sample the
 * column at 0, 0 with a scratch of its own. The last two go through whole grids instead, a tile by
 * way of the worker service and a region directly on the compiled stack.
 */
#include "platform/json_io.h"
#include "worldgen_core/sampler/column/tile_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/output/tile_request.h"

namespace vrl::wg {
namespace {

// Expected where a column has no surface or no terrain value; infinity equals itself, so EXPECT_EQ
// can compare it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A stack whose final density falls from 1 at y -64 to -1 at y 320 (solid
// below 128), a surface "estimate" of 70.4, terrain equal to y within 0..100
// and a checkerboard of biomes a and b in squares of 4 quarts.
StackDocument test_stack(const std::string& extra = "") {
  // The extra text lands just before the closing brace, so it must start with a comma. A key the
  // base already has, such as "y", then stands twice in the text, and the cases count on the later
  // one winning.
  return StackDocument::parse(R"({"seed":"5",)"
                              R"("noiseGeneratorSettingsJson":{"noise":{"min_y":-64,"height":384,)"
                              R"("size_horizontal":1,"size_vertical":2},"noise_router":{"final_density":)"
                              R"({"type":"minecraft:y_clamped_gradient","from_y":-64,"to_y":320,)"
                              R"("from_value":1.0,"to_value":-1.0}}},)"
                              R"("densityFunctions":{"test:estimate":70.4,"test:terrain":)"
                              R"({"type":"minecraft:y_clamped_gradient","from_y":0,"to_y":100,)"
                              R"("from_value":0.0,"to_value":100.0}},)"
                              R"("biomeSourceJson":{"type":"minecraft:checkerboard","biomes":["a","b"],"scale":0},)"
                              R"("terrainDensityFunctionId":"test:terrain","y":320)" +
                              extra + "}");
}

CompiledPreviewStack compiled(const StackDocument& document) {
  // Compiles documents that are expected to be valid. The error text is read only when the
  // expectation fails, because gtest evaluates the streamed message on that branch alone.
  auto stack = read_preview_stack_payload(document);
  EXPECT_TRUE(stack.has_value()) << stack.error();
  return std::move(*stack);
}

TEST(CompilePreviewStack, ReadsTheDocumentForgivingly) {
  // A numeric seed is refused just like an absent one; only a string counts.
  EXPECT_EQ(read_preview_stack_payload(StackDocument::parse(R"({"seed":42})")).error(),
            "update.seed (string) is required");
  // An array has no keys to look up, yet it ends in the same message instead of an exception.
  EXPECT_EQ(read_preview_stack_payload(StackDocument::parse("[]")).error(), "update.seed (string) is required");

  // Values of the wrong kind fall back to the default without an error: "Full" with a capital is
  // not a known cave view, the string "false" leaves project_down true, and a quoted "-64" sets no
  // lower limit.
  const struct {
    const char* extra;
    CaveViewMode cave_view;
    bool project_down;
    std::optional<double> level_min;
  } cases[] = {
      {R"(,"cave_view":"Full")", CaveViewMode::Off, true, std::nullopt},
      {R"(,"cave_view":"layered")", CaveViewMode::Layered, true, std::nullopt},
      {R"(,"cave_view":"full","project_down":"false")", CaveViewMode::Full, true, std::nullopt},
      {R"(,"project_down":false,"levelMinY":-64)", CaveViewMode::Off, false, -64.0},
      {R"(,"levelMinY":"-64")", CaveViewMode::Off, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto input = read_preview_stack_compile_input(test_stack(c.extra));
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->cave_view, c.cave_view) << c.extra;
    EXPECT_EQ(input->project_down, c.project_down) << c.extra;
    EXPECT_EQ(input->levelMinY, c.level_min) << c.extra;
  }
}

TEST(CompilePreviewStack, MissingPartsTakeTheirDefaults) {
  // The blanks around 42 are dropped before the seed is read as a number.
  CompiledPreviewStack bare = compiled(StackDocument::parse(R"({"seed":" 42 "})"));
  PreviewStackScratch bare_scratch;
  EXPECT_EQ(bare.context.world_seed, 42);
  EXPECT_EQ(bare.y, 0.0);
  EXPECT_FALSE(bare.surface_function.has_value());
  EXPECT_FALSE(bare.terrain_function.has_value());
  EXPECT_EQ(sample_column(bare, bare_scratch, 0.0, 0.0, SurfaceAccuracy::Exact, true).biome, "minecraft:plains");

  CompiledPreviewStack none = compiled(test_stack(R"(,"surfaceDensityFunctionId":"<none>")"));

  PreviewStackScratch none_scratch;
  EXPECT_FALSE(none.surface_function.has_value());
  // A function the registry lacks is a broken stack, not an error text.
  try {
    (void)read_preview_stack_payload(test_stack(R"(,"surfaceDensityFunctionId":"test:missing")"));
    // Reached only if the call above returned without throwing.
    ADD_FAILURE() << "compiled";
  } catch (const MissingDensityFunction& failure) {
    EXPECT_STREQ(failure.what(), "missing density function 'test:missing' in registry");
  }
}

TEST(SampleColumn, SurfaceAtEachAccuracy) {
  // The density at y is 1 - 2 * (y + 64) / 384: about 0.005 at 127 and exactly 0 at 128, which no
  // longer counts as solid, hence 127. With levelMaxY 100 the answer is 99, so that limit is
  // exclusive. From 200 upwards the density is negative, so levelMinY 200 leaves nothing solid to
  // find.
  const struct {
    const char* extra;
    SurfaceAccuracy accuracy;
    double surface;
    // How many final density values the search asked for; 0 means that bounds or the estimate
    // settled it.
    std::uint64_t probes;
  } cases[] = {
      // Every block from 319 down to 127: the parts above 127 ruled out by
      // the bounds unprobed.
      {"", SurfaceAccuracy::Exact, 127.0, 1},
      // Without an estimate the coarse pass is found from the highest solid
      // block, as Exact finds it: 127 lies on the pass's grid (319 - 4 x 48).
      {"", SurfaceAccuracy::Estimate, 127.0, 1},
      {R"(,"surfaceDensityFunctionId":"test:estimate")", SurfaceAccuracy::Estimate, 70.4, 0},
      {R"(,"surfaceDensityFunctionId":"test:estimate")", SurfaceAccuracy::Local, 95.0, 1},
      // The highest solid block, above the window around the estimate.
      {R"(,"surfaceDensityFunctionId":"test:estimate")", SurfaceAccuracy::Exact, 127.0, 1},
      {R"(,"levelMaxY":100)", SurfaceAccuracy::Exact, 99.0, 1},
      {R"(,"levelMinY":200)", SurfaceAccuracy::Exact, kInf, 0},  // every run ruled out
      // No block solid: Exact falls back on the estimate, which it reads
      // only then.
      {R"(,"surfaceDensityFunctionId":"test:estimate","levelMinY":200)", SurfaceAccuracy::Exact, 70.4, 0},
  };
  for (const auto& c : cases) {
    CompiledPreviewStack stack = compiled(test_stack(c.extra));
    PreviewStackScratch stack_scratch;
    std::uint64_t probes = 0;
    // The scratch counts through this pointer, so it has to be set before sampling. Counter and
    // scratch are new for each case, which keeps the counts apart.
    stack_scratch.surface_probes = &probes;
    const ColumnSample sample = sample_column(stack, stack_scratch, 0.0, 0.0, c.accuracy, true);
    EXPECT_EQ(sample.surface, c.surface) << c.extra;
    EXPECT_EQ(probes, c.probes) << c.extra;
  }
}

TEST(SampleColumn, TerrainAndBiomeHeights) {
  // With project_down the terrain function is read at the preview height or the surface, whichever
  // is lower: y 320 drops to 127, where the gradient has already levelled off at 100, while y 50
  // stays 50.
  const struct {
    const char* extra;
    bool compute_terrain;
    double terrain;
  } cases[] = {
      {"", true, 100.0},           // at the surface 127, clamped
      {R"(,"y":50)", true, 50.0},  // below the surface: the preview height
      // A cave view reads the final density at its Y: 1 - 2 * (20 + 64) / 384.
      {R"(,"cave_view":"layered","y":20)", true, 0.5625},
      {R"(,"project_down":false,"y":30)", true, 30.0},
      {"", false, kInf},
      {R"(,"terrainDensityFunctionId":"<none>")", true, kInf},
  };
  for (const auto& c : cases) {
    CompiledPreviewStack stack = compiled(test_stack(c.extra));
    PreviewStackScratch stack_scratch;
    EXPECT_EQ(sample_column(stack, stack_scratch, 0.0, 0.0, SurfaceAccuracy::Exact, c.compute_terrain).terrain,
              c.terrain)
        << c.extra;
  }
}

// A cave between y 21 and 30 under a surface at 127: the terrain function
// says solid there, the final density says open, and a cave view must show it.
TEST(SampleColumn, CaveViewsShowCavesWhereTheFinalDensityIsNegative) {
  const std::string gradient =
      R"({"type":"minecraft:y_clamped_gradient","from_y":-64,"to_y":320,"from_value":1.0,"to_value":-1.0})";
  // The two steps cancel outside the cave: 0 up to y 20, -5 from 21 to 30, and -5 + 5 = 0 from 31
  // up. Added to the gradient, y 25 gives about 0.54 - 5 = -4.46, while y 10 and y 50 stay
  // positive.
  const std::string cave =
      R"({"type":"minecraft:add","argument1":{"type":"minecraft:y_clamped_gradient","from_y":20,"to_y":21,)"
      R"("from_value":0.0,"to_value":-5.0},"argument2":{"type":"minecraft:y_clamped_gradient","from_y":30,)"
      R"("to_y":31,"from_value":0.0,"to_value":5.0}})";
  // Sets no "y" of its own, so each case supplies one.
  auto document = [&](const std::string& extra) {
    return StackDocument::parse(R"({"seed":"5",)"
                                R"("noiseGeneratorSettingsJson":{"noise":{"min_y":-64,"height":384,)"
                                R"("size_horizontal":1,"size_vertical":2},"noise_router":{"final_density":)"
                                R"({"type":"minecraft:add","argument1":)" +
                                gradient + R"(,"argument2":)" + cave +
                                R"(}}},"densityFunctions":{"test:terrain":)"
                                R"({"type":"minecraft:y_clamped_gradient","from_y":0,"to_y":100,)"
                                R"("from_value":0.0,"to_value":100.0}},)"
                                R"("biomeSourceJson":{"type":"minecraft:checkerboard","biomes":["a","b"],"scale":0},)"
                                R"("terrainDensityFunctionId":"test:terrain")" +
                                extra + "}");
  };
  const struct {
    const char* extra;
    bool open;
  } cases[] = {
      {R"(,"cave_view":"layered","y":25)", true},
      {R"(,"cave_view":"full","y":25)", true},
      {R"(,"cave_view":"layered","y":50)", false},
      {R"(,"cave_view":"full","y":10)", false},
  };
  for (const auto& c : cases) {
    CompiledPreviewStack stack = compiled(document(c.extra));
    PreviewStackScratch stack_scratch;
    const ColumnSample sample = sample_column(stack, stack_scratch, 0.0, 0.0, SurfaceAccuracy::Exact, true);
    // The cave lies below the highest solid block and must not move the surface.
    EXPECT_EQ(sample.surface, 127.0) << c.extra;
    // The sign alone tells which function was read: the terrain function would give 25 at y 25,
    // never a negative value.
    EXPECT_EQ(sample.terrain < 0.0, c.open) << c.extra << " terrain " << sample.terrain;
  }
}

TEST(SampleColumn, BiomesAtQuartPositions) {
  CompiledPreviewStack stack = compiled(test_stack());
  PreviewStackScratch stack_scratch;
  // Positions are cut toward zero before the square is chosen: -0.5 becomes 0 and stays in a,
  // where rounding down would give -1 and b. At 4, 4 both axes move one square, which leads back
  // to a. The ids gain the "minecraft:" namespace.
  const struct {
    double x, z;
    const char* biome;
  } cases[] = {{0, 0, "minecraft:a"},    {3.9, 0, "minecraft:a"}, {4, 0, "minecraft:b"},
               {-0.5, 0, "minecraft:a"}, {-4, 0, "minecraft:b"},  {4, 4, "minecraft:a"}};
  for (const auto& c : cases)
    EXPECT_EQ(sample_column(stack, stack_scratch, c.x, c.z, SurfaceAccuracy::Exact, false).biome, c.biome);
}

TEST(SampleTiles, ThroughTheServiceWithTheirHalo) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(apply_preview_stack(*service, "t:1", test_stack().dump(), std::nullopt));
  PreviewTileRequest request;
  request.revision = "t:1";
  request.minX = 0.0;
  request.minZ = 0.0;
  request.maxX = 16.0;
  request.tileSize = 4;  // quarts -4 .. 20 in steps of 4: squares alternate
  auto tile = request_preview_tile(*service, request);
  ASSERT_TRUE(tile.has_value()) << tile.error();
  EXPECT_EQ(tile->palette, (std::vector<std::string>{"minecraft:a", "minecraft:b"}));
  // Four cells plus the halo make positions -4, 0, 4, 8, 12, 16 and 20 on each axis, so 7 x 7.
  ASSERT_EQ(tile->biomes.size(), 49u);
  for (int i = 0; i < 7; ++i) {
    // The first cell, at -4, -4, is one square back on both axes and so is a, palette index 0.
    // Each step of 4 quarts then crosses into the next square.
    for (int j = 0; j < 7; ++j) EXPECT_EQ(tile->biomes[static_cast<std::size_t>(i * 7 + j)], (i + j) % 2);
  }
  EXPECT_EQ(tile->surface, std::vector<double>(49, 127.0));
  EXPECT_EQ(tile->terrain, std::vector<double>(49, 100.0));
}

TEST(SampleRegions, EveryCellExactWithTerrain) {
  CompiledPreviewStack stack = compiled(test_stack(R"(,"surfaceDensityFunctionId":"test:estimate")"));
  PreviewStackScratch stack_scratch;
  // Two cells a side without a halo: 64 / 2 and 32 / 2 give the steps of 32 and 16 below.
  const RegionGrid grid = sample_region_grid(stack, stack_scratch, 0.0, 0.0, 64.0, 32.0, 2);
  ASSERT_EQ(grid.cells.size(), 4u);
  EXPECT_EQ(grid.stepX, 32.0);
  EXPECT_EQ(grid.stepZ, 16.0);
  for (const ColumnSample& cell : grid.cells) {
    EXPECT_EQ(cell.surface, 127.0);  // the highest solid block, whatever the estimate
    EXPECT_EQ(cell.terrain, 100.0);
  }
}

}  // namespace
}  // namespace vrl::wg
