/*
 * Feeds small hand-made grids of surface heights, biomes and terrain values into the region
 * metrics and checks the resulting numbers and the JSON written from them. Helpers build the grid
 * and a matching request; most tests then read the response struct, while those about absent or
 * non-finite values go through the JSON text. Infinity or NaN stands for a cell without a surface,
 * and much of the checking is about which totals such a cell still counts in. Grid side and cell
 * count have to agree, since the helpers take them separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_metrics_compute.h"

namespace vrl::wg {
namespace {

// Used as a missing surface or terrain value.
constexpr double kInf = std::numeric_limits<double>::infinity();

// An n x n grid (x-major) of the given surfaces; one biome and terrain 0.5
// unless given per cell.
RegionGrid grid_of(std::vector<double> surfaces, std::vector<std::string> biomes = {},
                   std::vector<double> terrain = {}) {
  // Cell k is column i = k / n, row j = k % n. When biomes or terrain are given they need an entry
  // for each surface, because they are indexed by the same k.
  RegionGrid grid;
  grid.stepX = 4.0;
  grid.stepZ = 4.0;
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    grid.cells.push_back(
        {biomes.empty() ? "minecraft:plains" : biomes[k], surfaces[k], terrain.empty() ? 0.5 : terrain[k]});
  }
  return grid;
}

// Each cell spans 16 blocks, which agrees with the grid's step of 4.0: the one-cell report writes
// that step as 16.0 blocks. The lower bounds keep their defaults, written there as 0.0.
RegionMetricsRequest request_for(std::int32_t n) {
  RegionMetricsRequest request;
  request.revision = "s:1";
  request.maxBlockX = 16.0 * n;
  request.maxBlockZ = 16.0 * n;
  request.gridSize = n;
  request.topN = 8;
  request.seaLevel = 63.0;
  return request;
}

// Going through the written text and back lets a test see nulls as a reader of the report would.
// The parse result is used unchecked, so the writer has to produce valid JSON.
json::Json report_json(const RegionMetricsRequest& request, const RegionGrid& grid) {
  return *json::parse(region_metrics_to_json(compute_region_metrics(request, grid)));
}

TEST(RegionMetricsReport, OneCellReportInKeyOrder) {
  RegionMetricsRequest request = request_for(1);
  // A limit of 0 still lists one biome, as the expected text shows.
  request.topN = 0;
  const std::string expected =
      R"({"schema":"veyra-relief-lab.region-metrics.v1","revision":"s:1",)"
      R"("bounds":{"minBlockX":0.0,"minBlockZ":0.0,"maxBlockX":16.0,"maxBlockZ":16.0},"gridSize":1,)"
      R"("sampleStepBlocksX":16.0,"sampleStepBlocksZ":16.0,)"
      R"("samples":{"total":1,"finiteSurface":1,"failedSurface":0,"clippedLow":0,"clippedHigh":0},)"
      R"("biomeShares":{"totalSamples":1,"top":[{"id":"minecraft:plains","samples":1,"percent":100.0}],)"
      R"("other":{"id":"other","samples":0,"percent":0.0}},)"
      R"("surface":{"min":70.0,"max":70.0,"mean":70.0,"histogram":[{"min":70.0,"max":70.0,"samples":1}]},)"
      R"("landOcean":{"seaLevel":63.0,"landSamples":1,"oceanSamples":0,"landPercent":100.0,"oceanPercent":0.0},)"
      R"("terrain":{"finite":1,"openOrNegative":0,"solidOrPositive":1,"mean":0.5},)"
      R"("roughness":{"gradientPairs":0,"meanAbsGradient":null,"maxAbsGradient":null,)"
      R"("localReliefCells":0,"meanLocalRelief":null,"maxLocalRelief":null},)"
      R"("spatial":{"basisSamples":1,"oceanPercent":0.0,"coastPercent":0.0,"lowlandPercent":100.0,)"
      R"("highlandPercent":0.0,"mountainPercent":0.0,"flatlandPercent":100.0,)"
      R"("flatlandAwayFromMountainsPercent":100.0,"riverBiomePercent":0.0}})";
  // Comparing the whole string pins key order and number format, such as 70.0 rather than 70. With
  // a single cell there is no neighbour, so the roughness values are null while their counts are
  // 0.
  EXPECT_EQ(region_metrics_to_json(compute_region_metrics(request, grid_of({70.0}))), expected);
}

TEST(RegionMetricsReport, NoFiniteSurfaceLeavesAbsentValuesAndZeroPercentages) {
  // Both infinities and NaN count as failed. With no finite surface the percentages have a zero
  // denominator and must come out as 0.0, whereas means and extremes become null.
  const json::Json report = report_json(request_for(2), grid_of({kInf, kInf, std::nan(""), -kInf}));
  EXPECT_EQ(report["samples"]["failedSurface"], 4);
  EXPECT_EQ(report["surface"].dump(), R"({"min":null,"max":null,"mean":null,"histogram":[]})");
  EXPECT_EQ(report["landOcean"]["landPercent"], 0.0);
  EXPECT_EQ(report["roughness"].dump(), R"({"gradientPairs":0,"meanAbsGradient":null,"maxAbsGradient":null,)"
                                        R"("localReliefCells":0,"meanLocalRelief":null,"maxLocalRelief":null})");
  EXPECT_EQ(report["spatial"]["basisSamples"], 0);
  for (const auto& [key, value] : report["spatial"].items()) {
    if (key != "basisSamples") {
      EXPECT_EQ(value, 0.0) << key;
    }
  }
  EXPECT_EQ(report["biomeShares"]["top"][0]["samples"], 4);  // every sample counts for biomes
}

TEST(RegionMetricsReport, NonFiniteFloatsAreWrittenAsNull) {
  RegionMetricsRequest request = request_for(1);
  // JSON has no spelling for NaN or infinity, so even values copied from the request have to turn
  // into null.
  request.seaLevel = std::nan("");
  request.minBlockX = -kInf;
  const json::Json report = report_json(request, grid_of({70.0}));
  EXPECT_TRUE(report["landOcean"]["seaLevel"].is_null());
  EXPECT_TRUE(report["bounds"]["minBlockX"].is_null());
}

// Plains and forest tie at 10 of 25 samples, and forest goes first by id although plains comes
// first in the grid. A limit of 0 behaves like 1, leaving 10 + 5 = 15 in other; a limit above the
// three biomes present lists them all and leaves 0.
TEST(RegionBiomeShares, MostSamplesFirstTiesByIdAndTheRestAsOther) {
  std::vector<std::string> biomes;
  for (int k = 0; k < 10; ++k) biomes.push_back("minecraft:plains");
  for (int k = 0; k < 10; ++k) biomes.push_back("minecraft:forest");
  for (int k = 0; k < 5; ++k) biomes.push_back("minecraft:river");
  const RegionGrid grid = grid_of(std::vector<double>(25, 70.0), biomes);
  const struct {
    std::uint64_t topN;
    std::vector<std::string> listed;
    std::uint64_t other;
  } cases[] = {
      {0, {"minecraft:forest"}, 15},
      {2, {"minecraft:forest", "minecraft:plains"}, 5},
      {3, {"minecraft:forest", "minecraft:plains", "minecraft:river"}, 0},
      {9, {"minecraft:forest", "minecraft:plains", "minecraft:river"}, 0},
  };
  for (const auto& c : cases) {
    RegionMetricsRequest request = request_for(5);
    request.topN = c.topN;
    const RegionBiomeShares shares = compute_region_metrics(request, grid).biomeShares;
    ASSERT_EQ(shares.top.size(), c.listed.size()) << c.topN;
    for (std::size_t k = 0; k < c.listed.size(); ++k) EXPECT_EQ(shares.top[k].id, c.listed[k]);
    // 10 / 25 * 100 = 40; the share is taken of all samples, not just the listed ones.
    EXPECT_EQ(shares.top[0].percent, 40.0);
    EXPECT_EQ(shares.other.id, "other");
    EXPECT_EQ(shares.other.samples, c.other);
    EXPECT_EQ(shares.other.percent, static_cast<double>(c.other) / 25.0 * 100.0);
  }
}

TEST(RegionBiomeShares, SortsAPrefixBeforeItsExtensions) {
  // The three ids with 2 samples also show that letter case counts: "B" sorts before "a", as its
  // character code is lower.
  std::vector<BiomeCount> counts = {{"ab", 2}, {"a", 2}, {"b", 3}, {"B", 2}};
  sort_biome_counts(counts);
  EXPECT_EQ(counts, (std::vector<BiomeCount>{{"b", 3}, {"B", 2}, {"a", 2}, {"ab", 2}}));
}

TEST(RegionRoughness, GradientPairsReliefCellsAndSixteenBins) {
  // surface = 10 i + j on a 3 x 3 grid.
  const RegionMetricsResponse report =
      compute_region_metrics(request_for(3), grid_of({0, 1, 2, 10, 11, 12, 20, 21, 22}));
  // Six neighbour pairs along i differ by 10 and six along j by 1, so the sum is 66 over 12 pairs.
  // Each of the four 2 x 2 blocks spans 10 + 1 = 11 from lowest to highest.
  EXPECT_EQ(report.roughness.gradientPairs, 12u);
  EXPECT_EQ(report.roughness.meanAbsGradient, 66.0 / 12.0);
  EXPECT_EQ(report.roughness.maxAbsGradient, 10.0);
  EXPECT_EQ(report.roughness.localReliefCells, 4u);
  EXPECT_EQ(report.roughness.meanLocalRelief, 11.0);
  EXPECT_EQ(report.roughness.maxLocalRelief, 11.0);
  EXPECT_EQ(report.surface.mean, 99.0 / 9.0);

  const auto& bins = report.surface.histogram;
  ASSERT_EQ(bins.size(), 16u);
  // Bins are 22 / 16 = 1.375 wide. Height 11 sits exactly on the lower edge of bin 8 and belongs
  // there with 12, while 10 falls into bin 7. Height 22 would compute to bin 16 and is kept in bin
  // 15 beside 21.
  const std::vector<std::uint64_t> counts = {2, 1, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 1, 2};
  for (std::size_t b = 0; b < 16; ++b) {
    EXPECT_EQ(bins[b].samples, counts[b]) << b;
    EXPECT_EQ(bins[b].min, static_cast<double>(b) * 1.375) << b;
  }
  EXPECT_EQ(bins[15].max, 22.0);
}

TEST(RegionRoughness, AMissingSurfaceBreaksItsPairsAndBlocks) {
  // The missing cell is (1,0). The two pairs left differ by 1 and 4, and the only 2 x 2 block has
  // lost a corner, so no relief exists and its mean is absent rather than 0.
  const RegionMetricsResponse report = compute_region_metrics(request_for(2), grid_of({0, 1, kInf, 5}));
  EXPECT_EQ(report.roughness.gradientPairs, 2u);  // (0,0)-(0,1) and (0,1)-(1,1)
  EXPECT_EQ(report.roughness.maxAbsGradient, 4.0);
  EXPECT_EQ(report.roughness.localReliefCells, 0u);
  EXPECT_FALSE(report.roughness.meanLocalRelief.has_value());
}

TEST(RegionHistogram, EndsOfTheRangeFallIntoTheFirstAndLastBin) {
  // Heights 0 to 16 make bins 1 block wide, so the maximum would land one past the end and has to
  // be counted in the last bin.
  const auto bins = compute_region_metrics(request_for(2), grid_of({0, 16, 16, 0})).surface.histogram;
  ASSERT_EQ(bins.size(), 16u);
  EXPECT_EQ(bins[0].samples, 2u);
  EXPECT_EQ(bins[15].samples, 2u);
  EXPECT_EQ(bins[15].min, 15.0);
  EXPECT_EQ(bins[15].max, 16.0);

  // Equal heights would give bins of zero width, so a single bin holds them. The infinite cell is
  // left out, hence 3 samples.
  const auto flat = compute_region_metrics(request_for(2), grid_of({40, 40, 40, kInf})).surface.histogram;
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].min, 40.0);
  EXPECT_EQ(flat[0].max, 40.0);
  EXPECT_EQ(flat[0].samples, 3u);
}

// Classes overlap: a mountain also counts as highland, and a coast cell as lowland. Highland
// starts at 63 + 40 = 103. A mountain needs 63 + 96 = 159, or 63 + 48 = 111 together with a local
// relief of at least 24, which 111 - 87 meets and 111 - 88 does not. Flat means a relief of at
// most 6.
TEST(RegionSpatial, ClassesAtTheirThresholds) {
  // Sea level 63; each grid's percentages of the finite surfaces.
  const struct {
    const char* name;
    std::int32_t n;
    std::vector<double> surfaces;
    double ocean, coast, lowland, highland, mountain, flatland, away;
  } cases[] = {
      {"at sea level is land", 1, {63}, 0, 0, 100, 0, 0, 100, 100},
      {"sea + 40 is highland", 1, {103}, 0, 0, 0, 100, 0, 100, 100},
      {"sea + 96 is a mountain", 1, {159}, 0, 0, 0, 100, 100, 100, 0},
      {"sea + 48 with relief 24", 2, {111, 87, 87, 87}, 0, 0, 75, 25, 25, 0, 0},
      {"sea + 48 with relief 23", 2, {111, 88, 88, 88}, 0, 0, 75, 25, 0, 0, 0},
      {"relief 6 is flat", 2, {70, 76, 76, 70}, 0, 0, 100, 0, 0, 100, 100},
      {"relief 7 is not", 2, {70, 77, 77, 70}, 0, 0, 100, 0, 0, 0, 0},
      // The ocean cell's 20-block drop also spoils the flatness of its neighbours.
      {"coast around one ocean",
       3,
       {50, 70, 70, 70, 70, 70, 70, 70, 70},
       100.0 / 9,
       300.0 / 9,
       800.0 / 9,
       0,
       0,
       500.0 / 9,
       500.0 / 9},
      {"failed cells are never land", 2, {kInf, 50, kInf, 70}, 50, 50, 50, 0, 0, 0, 0},
  };
  // In the coast case the ocean corner has three land neighbours, the diagonal one included,
  // giving 300 / 9. Those three and the ocean cell are not flat, which leaves 5 of 9. In the
  // failed-cell case percentages are of the two finite cells, so one ocean cell is 50.
  for (const auto& c : cases) {
    const SpatialMetrics s = compute_region_metrics(request_for(c.n), grid_of(c.surfaces)).spatial;
    EXPECT_DOUBLE_EQ(s.oceanPercent, c.ocean) << c.name;
    EXPECT_DOUBLE_EQ(s.coastPercent, c.coast) << c.name;
    EXPECT_DOUBLE_EQ(s.lowlandPercent, c.lowland) << c.name;
    EXPECT_DOUBLE_EQ(s.highlandPercent, c.highland) << c.name;
    EXPECT_DOUBLE_EQ(s.mountainPercent, c.mountain) << c.name;
    EXPECT_DOUBLE_EQ(s.flatlandPercent, c.flatland) << c.name;
    EXPECT_DOUBLE_EQ(s.flatlandAwayFromMountainsPercent, c.away) << c.name;
  }
}

TEST(RegionSpatial, FlatlandAwayLooksFourSamplesInEveryDirection) {
  std::vector<double> surfaces(100, 70.0);
  surfaces[0] = 200.0;  // one mountain in the corner of a 10 x 10 grid
  const RegionMetricsResponse report = compute_region_metrics(request_for(10), grid_of(surfaces));
  EXPECT_DOUBLE_EQ(report.spatial.mountainPercent, 1.0);
  EXPECT_DOUBLE_EQ(report.spatial.flatlandPercent, 96.0);  // the mountain and its 3 neighbours are not flat
  // The excluded area is a square, diagonals included: the cells with both indices from 0 to 4, 25
  // in all, leave 75. The 4 cells that are not flat lie inside it, so they are not subtracted
  // twice.
  EXPECT_DOUBLE_EQ(report.spatial.flatlandAwayFromMountainsPercent, 75.0);
}

TEST(RegionSpatial, RiverBiomesInAnyLetterCaseWithAFiniteSurface) {
  const RegionMetricsResponse report = compute_region_metrics(
      request_for(2),
      grid_of({70, 70, 70, kInf}, {"minecraft:RiVeR", "mod:frozen_river_x", "minecraft:rive", "minecraft:river"}));
  // The id only has to contain "river", so the first two match and "minecraft:rive" does not. The
  // fourth matches but has no finite surface and drops out of both counts: 2 of 3.
  EXPECT_DOUBLE_EQ(report.spatial.riverBiomePercent, 200.0 / 3.0);
}

TEST(RegionSamples, TerrainSignsAndClippedSurfaces) {
  RegionMetricsRequest request = request_for(2);
  request.levelMinY = 0.0;
  request.levelMaxY = 3.0;
  const RegionMetricsResponse report =
      compute_region_metrics(request, grid_of({-10, 5, kInf, 1}, {}, {0.0, -0.25, kInf, 1.0}));
  EXPECT_EQ(report.samples.clippedLow, 1u);
  EXPECT_EQ(report.samples.clippedHigh, 1u);
  EXPECT_EQ(report.samples.failedSurface, 1u);
  EXPECT_EQ(report.terrain.finite, 3u);
  EXPECT_EQ(report.terrain.solidOrPositive, 2u);
  EXPECT_EQ(report.terrain.openOrNegative, 1u);
  EXPECT_EQ(report.terrain.mean, 0.75 / 3.0);

  // A cell can have a surface and still lack terrain; the terrain mean is then absent instead of a
  // division by zero.
  const RegionMetricsResponse no_terrain = compute_region_metrics(request_for(1), grid_of({70}, {}, {kInf}));
  EXPECT_EQ(no_terrain.terrain.finite, 0u);
  EXPECT_FALSE(no_terrain.terrain.mean.has_value());
  EXPECT_EQ(no_terrain.samples.clippedLow, 0u);
}

}  // namespace
}  // namespace vrl::wg
