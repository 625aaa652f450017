// The real pipeline on the carried vanilla data: a vanilla 1.21.1 overworld
// document installed, compiled by the workers and sampled.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <set>

#include "platform/json_io.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {
namespace {

// The two literals join into one JSON object. It names a version and a dimension but holds no
// generator data, so what is sampled comes from the fill-in at installation.
constexpr char kVanillaOverworld[] =
    R"({"schema":"veyra-relief-lab-next.preview-stack.v1","seed":"0","minecraftVersion":"1_21_1",)"
    R"("dimension":"minecraft:overworld"})";

TEST(VanillaOverworldTiles, SampleAtEveryAccuracy) {
  auto service = spawn_sampler_threads(2);
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(apply_preview_stack(*service, "vanilla:1", kVanillaOverworld, std::nullopt));
  for (SurfaceAccuracy accuracy : {SurfaceAccuracy::Estimate, SurfaceAccuracy::Local, SurfaceAccuracy::Exact}) {
    PreviewTileRequest request;
    request.revision = "vanilla:1";
    request.minX = 0.0;
    request.minZ = 0.0;
    request.maxX = 64.0;
    request.tileSize = 16;
    request.surfaceAccuracy = accuracy;
    auto tile = request_preview_tile(*service, request);
    ASSERT_TRUE(tile.has_value()) << tile.error();
    // 361 is 19 by 19: a tile of 16 cells comes back with three more samples on each axis.
    ASSERT_EQ(tile->biomes.size(), 361u);
    EXPECT_FALSE(tile->palette.empty());
    for (std::size_t cell = 0; cell < tile->surface.size(); ++cell) {
      EXPECT_TRUE(std::isfinite(tile->surface[cell])) << cell;
      // The levels run from -64 up to but not including 320, so the highest block is 319.
      EXPECT_GE(tile->surface[cell], -64.0);
      EXPECT_LE(tile->surface[cell], 319.0);
      // An uncomputed terrain is infinity, so a finite value shows that a terrain function was
      // named and evaluated.
      EXPECT_TRUE(std::isfinite(tile->terrain[cell])) << cell;
    }
  }
}

// Installing compiles the stack once to check its cost; that compilation
// is the one four workers and a region scan share, and a tile sampled
// through them has the bits of a tile sampled alone.
TEST(VanillaOverworldTiles, TheInstallationsCompilationServesEveryWorker) {
  // The compiler lambda holds its own share of the counter, so the counter lives as long as any
  // copy of the lambda; it is atomic because compilation may run on a worker thread.
  auto compiles = std::make_shared<std::atomic<int>>(0);
  auto service = spawn_sampler_threads(4, [compiles](const StackDocument& document) {
    ++*compiles;
    return compile_preview_sampler(document);
  });
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(apply_preview_stack(*service, "vanilla:1", kVanillaOverworld, std::nullopt));
  // Counted before any tile is asked for, so the single compilation is the installation's own.
  EXPECT_EQ(*compiles, 1);
  PreviewTileRequest request;
  request.revision = "vanilla:1";
  request.minX = 40.0;
  request.minZ = -30.0;
  // 0.5625 has an exact binary form, so the width is exactly 36 and maxX exactly 76.
  request.maxX = 40.0 + 64 * 0.5625;
  request.tileSize = 64;  // four bands of rows, shared among the workers
  request.surfaceAccuracy = SurfaceAccuracy::Exact;
  auto tile = request_preview_tile(*service, request);
  ASSERT_TRUE(tile.has_value()) << tile.error();
  RegionMetricsRequest region;
  region.revision = "vanilla:1";
  region.maxBlockX = 256.0;
  region.maxBlockZ = 256.0;
  region.gridSize = 4;
  ASSERT_TRUE(scan_region_metrics_job(*service, region).has_value());
  // Still one after a tile and a region scan: neither compiled the document again.
  EXPECT_EQ(*compiles, 1);

  // The comparison tile takes the same steps by hand on this thread: complete the document, read
  // it into a stack, sample the grid, build the tile. Leaving out the fill-in would read a
  // document with no generator data.
  StackDocument document = StackDocument::parse(kVanillaOverworld);
  ASSERT_TRUE(fill_in_vanilla_preview_defaults(document));
  auto alone = read_preview_stack_payload(document);
  ASSERT_TRUE(alone.has_value()) << alone.error();
  PreviewStackScratch scratch;
  RenderRunMap runs("current render run lock poisoned");
  auto grid = sample_tile_grid(*alone, scratch, request.minX, request.minZ, request.maxX, request.tileSize,
                               request.surfaceAccuracy, request.computeTerrain,
                               [&] { return check_render_run(runs, request); });
  ASSERT_TRUE(grid.has_value());
  auto built = build_preview_tile(*grid, request.tileSize);
  ASSERT_TRUE(built.has_value());
  const PreviewTile& expected = *built;
  EXPECT_EQ(tile->palette, expected.palette);
  EXPECT_EQ(tile->biomes, expected.biomes);
  ASSERT_EQ(tile->surface.size(), expected.surface.size());
  for (std::size_t cell = 0; cell < expected.surface.size(); ++cell) {
    // Comparing bits also tells 0.0 from -0.0 and matches a NaN with the same NaN, which == on
    // doubles does not.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tile->surface[cell]), std::bit_cast<std::uint64_t>(expected.surface[cell]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tile->terrain[cell]), std::bit_cast<std::uint64_t>(expected.terrain[cell]));
  }
}

TEST(VanillaOverworldRegion, ScansAGridIntoAReport) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(apply_preview_stack(*service, "vanilla:1", kVanillaOverworld, std::nullopt));
  RegionMetricsRequest request;
  request.revision = "vanilla:1";
  request.minBlockX = -512.0;
  request.minBlockZ = -512.0;
  request.maxBlockX = 512.0;
  request.maxBlockZ = 512.0;
  request.gridSize = 16;
  request.topN = 3;
  request.seaLevel = 63.0;
  auto report = scan_region_metrics_job(*service, request);
  ASSERT_TRUE(report.has_value()) << report.error();
  // gridSize counts samples per axis: 16 * 16 = 256.
  EXPECT_EQ(report->samples.total, 256u);
  EXPECT_EQ(report->samples.finiteSurface, 256u);
  EXPECT_EQ(report->terrain.finite, 256u);  // the fill-in names the terrain function
  // The step is the width divided by the grid size, not by one less: 1024 / 16 = 64.
  EXPECT_EQ(report->sampleStepBlocksX, 64.0);
  EXPECT_EQ(report->biomeShares.top.size(), 3u);
  EXPECT_EQ(report->landOcean.landSamples + report->landOcean.oceanSamples, 256u);
  // A flat surface would pass the counts above; this needs real relief.
  EXPECT_GT(*report->surface.max, *report->surface.min);
  EXPECT_EQ(report->surface.histogram.size(), 16u);
}

// A candidate whose only change is a noise its terrain never reads (the
// temperature) has the baseline's surfaces: sampling only its biomes at
// them gives the report its whole scan gives, and the biomes did move.
TEST(VanillaOverworldRegion, ABiomeOnlyScanOverKeptSurfacesMatchesTheWholeScan) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  auto baseline = json::parse_sorted(kVanillaOverworld);
  ASSERT_TRUE(baseline.has_value());
  ASSERT_TRUE(fill_in_vanilla_preview_defaults(*baseline));
  // Copied after the fill-in, so the noise is there to be edited and the two documents, helper ids
  // included, differ in one number.
  StackDocument candidate = *baseline;
  candidate["noises"]["minecraft:temperature"]["firstOctave"] = -8.0;
  ASSERT_TRUE(apply_preview_stack(*service, "base:1", json::dump_compact(*baseline), std::nullopt));
  ASSERT_TRUE(apply_preview_stack(*service, "cand:1", json::dump_compact(candidate), std::nullopt));

  RegionMetricsRequest request;
  request.minBlockX = -3000.0;
  request.minBlockZ = -1000.0;
  request.maxBlockX = 3000.0;
  request.maxBlockZ = 2000.0;
  // The area is not square: the steps are 6000 / 12 = 500 blocks in x and 3000 / 12 = 250 in z.
  request.gridSize = 12;
  request.topN = 64;
  request.revision = "base:1";
  auto base = scan_region_grid_job(*service, request);
  ASSERT_TRUE(base.has_value()) << base.error();
  // Only the revision changes, so the area and grid stay those of the kept surfaces.
  request.revision = "cand:1";
  auto whole = scan_region_metrics_job(*service, request);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  // The baseline's grid supplies the surfaces, the candidate's revision the biomes.
  auto kept = scan_region_biomes_job(*service, request, base->grid);
  ASSERT_TRUE(kept.has_value()) << kept.error();

  // Text equality covers the whole report, not just the biome shares.
  EXPECT_EQ(region_metrics_to_json(*kept), region_metrics_to_json(*whole));
  EXPECT_EQ(kept->surface.mean, base->report.surface.mean);
  EXPECT_NE(json::parse_sorted(region_metrics_to_json(*kept))->at("biomeShares"),
            json::parse_sorted(region_metrics_to_json(base->report))->at("biomeShares"))
      << "the temperature must move some biome for this to tell";
}

}  // namespace
}  // namespace vrl::wg
