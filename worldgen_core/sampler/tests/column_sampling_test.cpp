/*
 * Checks the pure steps between a tile request and its sampled grid: reading the accuracy word,
 * limiting the level, searching a column for its surface, choosing the heights to sample, and
 * walking tile and region grids. The tests stand in plain callables for the density work: a
 * recording `Ground` for the solidity test and lambdas for column sampling. The order and number
 * of calls can thus be asserted along with the results. Heights and positions are compared
 * exactly, which works because the steps are whole numbers that doubles hold without rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "worldgen_core/sampler/column/column_heights.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/column/surface_accuracy.h"
#include "worldgen_core/sampler/column/surface_search.h"
#include "worldgen_core/sampler/service/render_runs.h"

namespace vrl::wg {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Both ends are inclusive block heights, so an exact search of this level without a hit makes 384
// probes.
const LevelRange kOverworld{-64.0, 319.0};

// Solid at and below `ground`; remembers every height it was asked about.
struct Ground {
  double ground;
  // Tests read this after the search, so the search must work on the caller's object; probes
  // recorded in a copy would be lost.
  std::vector<double> probes{};
  bool operator()(double h) {
    probes.push_back(h);
    return h <= ground;
  }
};

// Includes `to` when a step lands on it and otherwise stops at the last height above it: 95 down
// to 22 by 4 ends at 23.
std::vector<double> descending(double from, double to, double step) {
  std::vector<double> out;
  for (double h = from; h >= to; h -= step) out.push_back(h);
  return out;
}

// Matching is case-sensitive and trims nothing. Text that is not one of the known words, such as
// "LOCAL", "estimate " with its trailing space or the empty string, falls back to Exact instead of
// failing.
TEST(SurfaceAccuracy, ParsesTheMapWordsByteForByte) {
  const struct {
    const char* text;
    SurfaceAccuracy accuracy;
  } cases[] = {
      {"estimate", SurfaceAccuracy::Estimate},
      {"estimate_only", SurfaceAccuracy::Estimate},
      {"local", SurfaceAccuracy::Local},
      {"local_refine", SurfaceAccuracy::Local},
      {"exact", SurfaceAccuracy::Exact},
      {"Exact", SurfaceAccuracy::Exact},
      {"LOCAL", SurfaceAccuracy::Exact},
      {"estimate ", SurfaceAccuracy::Exact},
      {"", SurfaceAccuracy::Exact},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_surface_accuracy(c.text), c.accuracy) << '"' << c.text << '"';
}

// The coarse pass misses at 63 and hits at 59, so the surface lies in 60 to 63. The fine pass
// starts at 62, since 63 is already known to be air, and stops at the first solid block, 60.
TEST(SurfaceSearch, LocalWindowAroundTheEstimateThenFinePass) {
  Ground ground{60.0};
  EXPECT_EQ(search_surface(ground, 70.4, SurfaceAccuracy::Local, kOverworld), 60.0);
  std::vector<double> expected = descending(95.0, 59.0, 4.0);  // 95, 91, ..., 59 (first solid)
  for (double h : {62.0, 61.0, 60.0}) expected.push_back(h);
  EXPECT_EQ(ground.probes, expected);
}

TEST(SurfaceSearch, LocalWithoutSolidBlockInItsWindowKeepsTheEstimate) {
  Ground ground{0.0};
  EXPECT_EQ(search_surface(ground, 70.4, SurfaceAccuracy::Local, kOverworld), 70.4);
  EXPECT_EQ(ground.probes, descending(95.0, 22.0, 4.0));  // 95 down to 23
}

TEST(SurfaceSearch, ExactProbesEveryBlockOfTheLevelFromTheTop) {
  Ground deep{-30.0};
  EXPECT_EQ(search_surface(deep, 70.4, SurfaceAccuracy::Exact, kOverworld), -30.0);
  EXPECT_EQ(deep.probes, descending(319.0, -30.0, 1.0));

  // With no solid block in the whole level, the finite estimate is still returned, unrounded.
  Ground air{-1000.0};
  EXPECT_EQ(search_surface(air, 70.4, SurfaceAccuracy::Exact, kOverworld), 70.4);
}

// Infinity and NaN both count as no estimate, so the search covers the level and a column of air
// yields infinity. Estimate and Local step by 4: over ground at 64 they miss at 67, hit at 63,
// then refine to 64. In air their last probe is -61, because the next step, -65, would leave the
// level; Exact goes down to -64.
TEST(SurfaceSearch, WithoutEstimateEveryAccuracySearchesTheWholeLevel) {
  for (SurfaceAccuracy accuracy : {SurfaceAccuracy::Estimate, SurfaceAccuracy::Local, SurfaceAccuracy::Exact}) {
    Ground ground{64.0};
    EXPECT_EQ(search_surface(ground, kInf, accuracy, kOverworld), 64.0);
    EXPECT_EQ(ground.probes.front(), 319.0);
    Ground air{-1000.0};
    EXPECT_EQ(search_surface(air, std::nan(""), accuracy, kOverworld), kInf);
    EXPECT_EQ(air.probes, descending(319.0, -64.0, accuracy == SurfaceAccuracy::Exact ? 1.0 : 4.0));
  }
}

TEST(SurfaceSearch, EstimateAccuracyTakesAFiniteEstimateUnrounded) {
  Ground ground{10.0};
  EXPECT_EQ(search_surface(ground, 70.4, SurfaceAccuracy::Estimate, kOverworld), 70.4);
  EXPECT_TRUE(ground.probes.empty());
}

// The first probe is already solid, so there is no missed height above it to refine from. The
// result is the window's top, 95, although this ground reaches 200.
TEST(SurfaceSearch, AHitAtTheWindowTopNeedsNoFinePass) {
  Ground ground{200.0};
  EXPECT_EQ(search_surface(ground, 70.4, SurfaceAccuracy::Local, kOverworld), 95.0);
  EXPECT_EQ(ground.probes, std::vector<double>{95.0});
}

TEST(SurfaceSearch, AnEstimateAboveTheLevelLeavesAnEmptyWindow) {
  Ground ground{64.0};
  EXPECT_EQ(search_surface(ground, 1000.0, SurfaceAccuracy::Local, kOverworld), 1000.0);
  // Checked before the second search, because `probes` accumulates over both calls.
  EXPECT_TRUE(ground.probes.empty());
  // Exact does not depend on the estimate's window, so it still finds the ground inside the level.
  EXPECT_EQ(search_surface(ground, 1000.0, SurfaceAccuracy::Exact, kOverworld), 64.0);
}

// At 1e300 neighbouring doubles lie far more than one block apart, so subtracting 1 gives the same
// height back. The search has to notice that it no longer descends; otherwise it would probe the
// same height forever.
TEST(SurfaceSearch, HugeLevelBoundsEndTheSearchInsteadOfSpinning) {
  Ground ground{64.0};
  EXPECT_EQ(search_surface(ground, kInf, SurfaceAccuracy::Exact, LevelRange{-1e300, 1e300}), kInf);
  EXPECT_EQ(ground.probes.size(), 1u);
}

// The narrower bound wins at each end. Upper bounds are exclusive while `hi` is the last block:
// for the Nether row the top is min(320, 0 + 128) - 1 = 127, and the bottom is max(-64, 0) = 0.
TEST(LevelRange, TheDocumentBoundsWithinTheSettingsRange) {
  const struct {
    const char* name;
    std::optional<double> levelMinY, levelMaxY;
    std::int32_t min_y, height;
    double lo, hi;
  } cases[] = {
      {"the settings alone", std::nullopt, std::nullopt, 0, 128, 0.0, 127.0},
      {"a lower top from the document", std::nullopt, 320.0, -64, 384, -64.0, 319.0},
      {"a narrower document range", 0.0, 256.0, -64, 384, 0.0, 255.0},
      // The page sends a 320-block world's bounds for every dimension; the Nether ends at 127.
      {"the overworld's bounds over the Nether", -64.0, 320.0, 0, 128, 0.0, 127.0},
      {"a 512 limit over the overworld", -64.0, 512.0, -64, 384, -64.0, 319.0},
  };
  for (const auto& c : cases) {
    const LevelRange range = level_range(c.levelMinY, c.levelMaxY, c.min_y, c.height);
    EXPECT_EQ(range.lo, c.lo) << c.name;
    EXPECT_EQ(range.hi, c.hi) << c.name;
  }
}

// With surface biomes, a surface at 62 gives 62 and a second height four blocks higher, 66. A
// level top of 64 holds the second to 63, and a preview height of 50 lowers just the first.
// Without a surface both heights are the preview height, as they are without projection or in
// either cave view.
TEST(ColumnHeights, BiomeAndTerrainHeightsPerView) {
  const struct {
    const char* name;
    ColumnPlacement placement;
    double surface;
    ColumnHeights expected;
  } cases[] = {
      {"surface biomes", {320.0, true, true, CaveViewMode::Off, std::nullopt}, 62.0, {62.0, 66.0, true}},
      {"kept below level top", {320.0, true, true, CaveViewMode::Off, 64.0}, 62.0, {62.0, 63.0, true}},
      {"level top 0 is ignored", {320.0, true, true, CaveViewMode::Off, 0.0}, 62.0, {62.0, 66.0, true}},
      {"preview height below surface", {50.0, true, true, CaveViewMode::Off, std::nullopt}, 62.0, {50.0, 66.0, true}},
      {"no surface", {320.0, true, true, CaveViewMode::Off, std::nullopt}, kInf, {320.0, 320.0, true}},
      {"no surface biomes", {320.0, true, false, CaveViewMode::Off, std::nullopt}, 62.0, {62.0, 62.0, false}},
      {"not projected", {100.0, false, true, CaveViewMode::Off, std::nullopt}, 62.0, {100.0, 100.0, false}},
      {"layered caves", {100.0, true, true, CaveViewMode::Layered, std::nullopt}, 62.0, {100.0, 100.0, false}},
      {"full caves", {100.0, true, true, CaveViewMode::Full, std::nullopt}, 62.0, {100.0, 100.0, false}},
  };
  for (const auto& c : cases) {
    const ColumnHeights heights = column_heights(c.surface, c.placement);
    EXPECT_EQ(heights.terrain, c.expected.terrain) << c.name;
    EXPECT_EQ(heights.biome, c.expected.biome) << c.name;
    EXPECT_EQ(heights.surface_biome, c.expected.surface_biome) << c.name;
  }
}

// A null `error` marks a shape that must be accepted; 1024 is the largest such size. The NaN row
// matters because ordered comparisons with NaN are false, so a plain test for `span <= 0` would
// let it through.
TEST(TileShape, RefusesSizesAndSpansThatCannotBeSampled) {
  const struct {
    double minX, maxX;
    std::int32_t size;
    const char* error;
  } cases[] = {
      {0, 64, 1, nullptr},
      {0, 64, 1024, nullptr},
      {0, 64, 0, "tile_size must be positive"},
      {0, 64, -5, "tile_size must be positive"},
      {0, 64, 1025, "tile_size must be <= 1024"},
      {0, 64, 46338, "tile_size must be <= 1024"},
      {64, 64, 4, "tile span (maxX - minX) must be positive and finite"},
      {64, 0, 4, "tile span (maxX - minX) must be positive and finite"},
      {0, kInf, 4, "tile span (maxX - minX) must be positive and finite"},
      {0, std::nan(""), 4, "tile span (maxX - minX) must be positive and finite"},
  };
  for (const auto& c : cases) {
    const Status shape = check_tile_shape(c.minX, c.maxX, c.size);
    if (c.error == nullptr) {
      EXPECT_TRUE(shape.has_value()) << c.size;
    } else {
      ASSERT_FALSE(shape.has_value()) << c.size;
      EXPECT_EQ(shape.error(), c.error);
    }
  }
}

struct Position {
  double x, z;
};

// Four cells over 64 blocks give a step of 16 and 4 + 3 = 7 positions per axis, 49 in all. The
// sampler returns its x as `surface` and its z as `terrain`, so each stored cell tells where it
// was sampled.
TEST(TileGridWalk, SamplesAHaloOfOneBeforeAndTwoAfter) {
  RenderRunMap runs("current render run lock poisoned");
  PreviewTileRequest request;
  std::vector<Position> seen;
  auto grid = walk_tile_grid(
      [&](double x, double z) {
        seen.push_back({x, z});
        return ColumnSample{"b", x, z};
      },
      0.0, 8.0, 64.0, 4, [&] { return check_render_run(runs, request); });
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->stepQuart, 16.0);
  ASSERT_EQ(grid->cells.size(), 49u);
  const std::vector<double> axis = {-16, 0, 16, 32, 48, 64, 80};
  for (int i = -1; i <= 5; ++i) {
    for (int j = -1; j <= 5; ++j) {
      // Cells are stored with x as the outer index and z as the inner one, both shifted by one for
      // the halo.
      const ColumnSample& cell = grid->cells[static_cast<std::size_t>((i + 1) * 7 + (j + 1))];
      EXPECT_EQ(cell.surface, axis[static_cast<std::size_t>(i + 1)]);
      EXPECT_EQ(cell.terrain, axis[static_cast<std::size_t>(j + 1)] + 8.0);
    }
  }
}

// Bands start afresh in each row: row 1 is sampled as 4 + 3 columns, so the eighth call opens row
// 2's first band. The run is checked between bands, not between columns, hence 11 calls. Were
// bands counted across rows, the eighth call would end one and the walk would stop at 8.
TEST(TileGridWalk, ARunSupersededWhileSamplingStopsAtTheNextColumnBand) {
  RenderRunMap runs("current render run lock poisoned");
  ASSERT_TRUE(set_current_render_run(runs, "main", 12).has_value());
  PreviewTileRequest request;
  request.renderLayer = "main";
  request.renderRunId = 12;
  int columns = 0;
  auto grid = walk_tile_grid(
      [&](double, double) {
        if (++columns == 8) {  // in row 2
          // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and this
          // lambda must return a sample.
          EXPECT_TRUE(set_current_render_run(runs, "main", 13).has_value());
        }
        return ColumnSample{"b", 0.0, 0.0};
      },
      0.0, 0.0, 64.0, 4, [&] { return check_render_run(runs, request); });
  ASSERT_FALSE(grid.has_value());
  EXPECT_EQ(grid.error().message, "stale render run '12' for layer 'main' (latest is 13)");
  EXPECT_EQ(grid.error().kind, FailureKind::stale_render_run);
  EXPECT_EQ(columns, 11);  // row 2's band of columns 7 to 10 finishes, the next never starts
}

// A region has no halo: n cells per axis, each sampled at its minimum corner, with separate steps
// for x and z. For n = 2 over 64 by 16 the steps are 32 and 8, so x takes 0 and 32, z takes 0 and
// 8, and z varies fastest.
TEST(RegionGridWalk, StartsAtTheMinimumAndStopsAStepShortOfTheMaximum) {
  std::vector<Position> seen;
  auto column = [&](double x, double z) {
    seen.push_back({x, z});
    return ColumnSample{"b", 0.0, 0.0};
  };
  RegionGrid one = walk_region_grid(column, 5.0, 7.0, 105.0, 9.0, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].x, 5.0);
  EXPECT_EQ(seen[0].z, 7.0);
  EXPECT_EQ(one.stepX, 100.0);
  EXPECT_EQ(one.stepZ, 2.0);

  seen.clear();
  RegionGrid two = walk_region_grid(column, 0.0, 0.0, 64.0, 16.0, 2);
  ASSERT_EQ(two.cells.size(), 4u);
  const std::vector<Position> expected = {{0, 0}, {0, 8}, {32, 0}, {32, 8}};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(seen[k].x, expected[k].x);
    EXPECT_EQ(seen[k].z, expected[k].z);
  }
}

}  // namespace
}  // namespace vrl::wg
