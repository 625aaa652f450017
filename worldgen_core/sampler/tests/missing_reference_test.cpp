// A stack naming a density function its registry lacks is a broken stack:
// a worker answers it as a panic, a region scan as a failed task.
#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/tests/test_helpers.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/column/tile_sampling.h"

namespace vrl::wg {
namespace {

// The router names t:nowhere while the function table is empty, so the reference cannot be
// resolved. The noise settings and a fixed biome source are there to leave that as the one thing
// lacking.
constexpr char kBroken[] =
    R"({"seed":"1","noiseGeneratorSettingsJson":{"noise":{"min_y":-64,"height":384,"size_horizontal":1,)"
    R"("size_vertical":2},"noise_router":{"final_density":"t:nowhere"}},"densityFunctions":{},)"
    R"("biomeSourceJson":{"type":"minecraft:fixed","biome":"minecraft:plains"}})";

TEST(MissingReference, AWorkerAnswersItAsAPanic) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  // The install has to succeed: the missing function comes to light only when a tile is asked for.
  ASSERT_TRUE(testing::install(*service, "b:1", kBroken).has_value());
  PreviewTileRequest request;
  request.revision = "b:1";
  request.maxX = 4.0;
  request.tileSize = 1;
  // Asked twice, because the first failure must not stop the service from answering; the second
  // request has to get the same message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(request_preview_tile(*service, request).error().message,
              "native sampler panicked: missing density function 't:nowhere' in registry");
  }
}

// The cause reads the same as in the tile request, but the text before it differs, since the scan
// reports a failed task.
TEST(MissingReference, ARegionScanEndsAsAFailedTask) {
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(testing::install(*service, "b:1", kBroken).has_value());
  RegionMetricsRequest request;
  request.revision = "b:1";
  request.maxBlockX = 64.0;
  request.maxBlockZ = 64.0;
  request.gridSize = 2;
  EXPECT_EQ(scan_region_metrics_job(*service, request).error().message,
            "sampler task join failed: missing density function 't:nowhere' in registry");
}

}  // namespace
}  // namespace vrl::wg
