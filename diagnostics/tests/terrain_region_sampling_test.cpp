/*
 * Runs the region export end to end against a real sampler service with one thread and a synthetic
 * terrain compiler. A stack must be installed under an id before a region can be sampled by that
 * id. The export then turns the rectangle into a single tile request and the returned tile into
 * cells, so errors may come from its own checks or from the service.
 */
#include <gtest/gtest.h>

#include <memory>

#include "diagnostics/terrain_fixture.h"
#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"

namespace vrl::diagnostics {
namespace {

TEST(TerrainRegionSampling, CellsComeFromOneTileWithItsHalo) {
  wg::SamplerService service =
      *wg::spawn_sampler_threads(1, wg::testing::synthetic_compiler(std::make_shared<wg::testing::SyntheticHooks>()));
  // The surface rises 0.5 per quart along x, so at step 2 neighbouring cells differ by 1: heights
  // 60 and 61, rise 1, grade 1 / 2 = 0.5.
  ASSERT_TRUE(wg::testing::install(service, "r1", R"({"biome":"minecraft:river","surface":60.0,"slope":0.5})"));
  TerrainExportRequest request;
  request.minX = 0;
  request.maxX = 4;
  request.minZ = 0;
  request.maxZ = 2;
  request.step = 2;
  const auto fixture = sample_terrain_region(service, "r1", request);
  ASSERT_TRUE(fixture) << fixture.error();
  ASSERT_EQ(fixture->cells.size(), 2u);
  EXPECT_EQ(fixture->cell(0, 0).height, 60.0f);
  EXPECT_EQ(fixture->cell(1, 0).height, 61.0f);
  EXPECT_EQ(fixture->cell(0, 0).slopeRise, 1.0f) << "the west neighbour lies in the halo";
  EXPECT_EQ(fixture->cell(0, 0).slopeGrade, 0.5f);
  EXPECT_TRUE(fixture->cell(0, 0).water);
  EXPECT_EQ(fixture->biomePalette, std::vector<std::string>{"minecraft:river"});

  request.step = 3;
  // A width of 4 does not divide by 3 either, but the step is checked first.
  EXPECT_EQ(sample_terrain_region(service, "r1", request).error(), "step must be one of 1,2,4,8,16,32,64");
  request.step = 2;
  const auto unknown = sample_terrain_region(service, "r9", request);
  ASSERT_FALSE(unknown);
  // Checks just that the message names the unknown id, leaving its wording free.
  EXPECT_NE(unknown.error().find("r9"), std::string::npos) << unknown.error();
}

// 1024 cells and their halo make a tile of 1026, above the shared service's
// ceiling of 1024: only a service started with the export's ceiling takes it.
TEST(TerrainRegionSampling, TheWidestExportNeedsTheExportsTileCeiling) {
  TerrainExportRequest request;
  // 65536 quarts at step 64 are exactly 1024 cells, the most allowed on one axis.
  request.minX = -512 * 64;
  request.maxX = 512 * 64;
  request.minZ = 0;
  request.maxZ = 64;
  request.step = 64;
  const auto hooks = std::make_shared<wg::testing::SyntheticHooks>();
  const std::string stack = R"({"biome":"minecraft:plains","surface":70.0})";

  wg::SamplerService shared = *wg::spawn_sampler_threads(1, wg::testing::synthetic_compiler(hooks));
  ASSERT_TRUE(wg::testing::install(shared, "r1", stack));
  // The request passes the export's own checks; this refusal comes from the service and reaches
  // the caller unchanged.
  EXPECT_EQ(sample_terrain_region(shared, "r1", request).error(), "tile_size must be <= 1024");

  wg::SamplerService own = *wg::spawn_sampler_threads(1, wg::testing::synthetic_compiler(hooks), kTerrainTileCeiling);
  ASSERT_TRUE(wg::testing::install(own, "r1", stack));
  const auto fixture = sample_terrain_region(own, "r1", request);
  ASSERT_TRUE(fixture) << fixture.error();
  EXPECT_EQ(fixture->width, 1024u);
  EXPECT_EQ(fixture->depth, 1u);
  // The last column, whose east neighbour lies in the halo.
  EXPECT_EQ(fixture->cell(1023, 0).height, 70.0f);
}

}  // namespace
}  // namespace vrl::diagnostics
