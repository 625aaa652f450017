/*
 * Runs region metric scans against a synthetic compiler and checks what they refuse, where they
 * sample and what they report. A test installs revisions from small JSON documents, builds a
 * request and calls the scan job, which gives back a report or an error. The hooks object is
 * shared with the compiler, so a test can watch the sampled columns and count compilations.
 * Reports are compared by value, by error text and kind, or as whole JSON strings when thread
 * counts are varied.
 */
#include "platform/json_io.h"
#include "worldgen_core/sampler/output/region_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"

namespace vrl::wg {
namespace {

class RegionScan : public ::testing::Test {
 protected:
  // Declared before the service because the service's compiler is built from it.
  std::shared_ptr<testing::SyntheticHooks> hooks = std::make_shared<testing::SyntheticHooks>();
  SamplerService service = *spawn_sampler_threads(1, testing::synthetic_compiler(hooks));

  // Leaves the lower bounds at their defaults, so a grid of 32 spans 512 by 256 blocks in steps of
  // 16 and 8.
  RegionMetricsRequest request(const std::string& revision, std::int32_t grid) {
    RegionMetricsRequest out;
    out.revision = revision;
    out.maxBlockX = 512.0;
    out.maxBlockZ = 256.0;
    out.gridSize = grid;
    return out;
  }
};

// The values sit on both sides of each limit: 0 and 1, 1024 and 1025. A null error marks a size
// that must be accepted.
TEST_F(RegionScan, RefusesGridSizesOutsideOneTo1024) {
  ASSERT_TRUE(testing::install(service, "s:1", "{}"));
  const struct {
    std::int32_t grid;
    const char* error;
  } cases[] = {{0, "grid_size must be positive"},
               {-5, "grid_size must be positive"},
               {1025, "grid_size must be <= 1024"},
               {1, nullptr},
               {1024, nullptr}};
  for (const auto& c : cases) {
    auto report = scan_region_metrics_job(service, request("s:1", c.grid));
    if (c.error == nullptr) {
      EXPECT_TRUE(report.has_value());
    } else {
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error().message, c.error);
    }
  }
}

// Finite ends are not enough: 1.7e308 - (-1.7e308) is beyond the largest double and becomes
// infinite. The second row overflows the same way on z towards minus infinity, and the last two
// bring in NaN and infinity directly.
TEST_F(RegionScan, RefusesSpansThatAreNotFinite) {
  ASSERT_TRUE(testing::install(service, "s:1", "{}"));
  const double huge = 1.7e308;
  const double nan = std::nan("");
  const struct {
    double min_x, max_x, min_z, max_z;
  } cases[] = {{-huge, huge, 0, 1}, {0, 1, huge, -huge}, {nan, 1, 0, 1}, {0, 1, 0, INFINITY}};
  for (const auto& c : cases) {
    RegionMetricsRequest r = request("s:1", 4);
    r.minBlockX = c.min_x;
    r.maxBlockX = c.max_x;
    r.minBlockZ = c.min_z;
    r.maxBlockZ = c.max_z;
    auto report = scan_region_metrics_job(service, r);
    ASSERT_FALSE(report.has_value()) << c.min_x << " " << c.max_x;
    EXPECT_EQ(report.error().message, "region span (maxBlockX - minBlockX, maxBlockZ - minBlockZ) must be finite");
  }
}

TEST_F(RegionScan, SamplesInQuartsAndReportsBlockSteps) {
  ASSERT_TRUE(testing::install(service, "s:1", R"({"surface":70,"slope":0.25})"));
  std::vector<std::pair<double, double>> columns;
  // The vector has no lock and its order is checked below, so this needs a scan that samples one
  // column at a time.
  hooks->on_column = [&](double x, double z) { columns.emplace_back(x, z); };
  auto report = scan_region_metrics_job(service, request("s:1", 32));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->sampleStepBlocksX, 16.0);
  EXPECT_EQ(report->sampleStepBlocksZ, 8.0);
  ASSERT_EQ(columns.size(), 1024u);
  // z runs fastest: the second column moves 8 blocks, or 2 quarts, along z, and column 32 starts
  // the next x, 16 blocks or 4 quarts on.
  EXPECT_EQ(columns[1], (std::pair<double, double>{0.0, 2.0}));  // quarts: blocks / 4
  EXPECT_EQ(columns[32], (std::pair<double, double>{4.0, 0.0}));
  EXPECT_EQ(report->surface.min, 70.0);
  // The slope applies to x in quarts, and the last of 32 columns is at 31 * 4 = 124, not at the
  // region's edge of 128, so the maximum is 70 + 31 = 101.
  EXPECT_EQ(report->surface.max, 70.0 + 0.25 * 124.0);
  EXPECT_EQ(report->bounds.maxBlockX, 512.0);
  EXPECT_EQ(report->gridSize, 32);
  EXPECT_EQ(report->revision, "s:1");
}

TEST_F(RegionScan, RefusesStaleUnknownAndUncompilableRevisions) {
  ASSERT_TRUE(testing::install(service, "s:3", "{}"));
  ASSERT_TRUE(testing::install(service, "s:4", "{}"));
  // The install itself succeeds; the document's error comes out only when a scan needs the
  // compilation.
  ASSERT_TRUE(testing::install(service, "bad:1", R"({"compile_error":"update.seed (string) is required"})"));
  EXPECT_EQ(scan_region_metrics_job(service, request("s:3", 4)).error().message,
            "stale preview revision 's:3' (latest is 's:4')");
  EXPECT_EQ(scan_region_metrics_job(service, request("s:3", 4)).error().kind, FailureKind::stale_preview_revision);
  EXPECT_EQ(scan_region_metrics_job(service, request("t:1", 4)).error().kind, FailureKind::failed);
  EXPECT_EQ(scan_region_metrics_job(service, request("t:1", 4)).error().message,
            "unknown preview stack revision 't:1'");
  EXPECT_EQ(scan_region_metrics_job(service, request("bad:1", 4)).error().message, "update.seed (string) is required");

  // Still its lane's latest but no longer installed.
  for (int k = 0; k < 9; ++k) ASSERT_TRUE(testing::install(service, "l" + std::to_string(k) + ":1", "{}"));
  // Nine installs in other lanes push s:4 out of the installed stacks, yet no newer generation
  // exists in lane s. The scan therefore passes the stale check and fails with the unknown text
  // instead.
  EXPECT_EQ(scan_region_metrics_job(service, request("s:4", 4)).error().message,
            "unknown preview stack revision 's:4'");
}

TEST_F(RegionScan, ScansShareTheRevisionsOneCompilation) {
  ASSERT_TRUE(testing::install(service, "s:1", "{}"));
  ASSERT_TRUE(scan_region_metrics_job(service, request("s:1", 2)));
  ASSERT_TRUE(scan_region_metrics_job(service, request("s:1", 2)));
  EXPECT_EQ(hooks->compiles, 1);
}

// The desktop's scans leave at least half the workers to the map's tiles.
TEST(RegionScanThreads, BesideTilesAtMostHalfTheWorkersAndAtLeastOne) {
  // Half the workers rounded down, but never zero: 7 gives 3, while 0 and 1 both give 1.
  const struct { std::size_t workers, threads; } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 3}, {10, 5}};
  for (const auto& c : cases) EXPECT_EQ(region_scan_threads_beside_tiles(c.workers), c.threads) << c.workers;
}

// Split over threads, a scan reports what one thread reports, and a failing
// column fails it with the same text.
TEST_F(RegionScan, ThreadsChangeNeitherTheReportNorTheFailure) {
  ASSERT_TRUE(testing::install(service, "s:1", R"({"surface":50,"slope":0.5,"biome":"minecraft:desert"})"));
  ASSERT_TRUE(testing::install(service, "f:1", R"({"throw":"no column here","throw_x":40})"));
  // The one-thread report is the reference. Comparing the whole JSON text covers every field it
  // writes, so a sum that depended on how the rows were split would show up here.
  const std::string one = region_metrics_to_json(scan_region_metrics_job(service, request("s:1", 64), 1).value());
  for (std::size_t threads : {2u, 8u}) {
    auto report = scan_region_metrics_job(service, request("s:1", 64), threads);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(region_metrics_to_json(*report), one) << threads;
    auto failed = scan_region_metrics_job(service, request("f:1", 64), threads);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "sampler task join failed: no column here") << threads;
  }
}

}  // namespace
}  // namespace vrl::wg
