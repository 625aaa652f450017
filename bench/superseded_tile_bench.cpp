// How soon a superseded tile frees its worker: one worker samples a tile of
// a stack whose columns take 5 ms each, and a newer render run is set while
// it is in the middle of a band of columns (a different column of the band
// each time). The time measured runs from the supersede to the refusal; it
// should stay under 100 ms (the check before every band of columns makes it
// at most a band of columns, about 20 ms here).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/json_io.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"

namespace {

using namespace vrl::wg;

void BM_SupersededTileFreesItsWorker(benchmark::State& state) {
  auto hooks = std::make_shared<testing::SyntheticHooks>();
  std::atomic<std::int64_t> columns{0};
  hooks->on_column = [&](double, double) {
    ++columns;
    columns.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  auto service = spawn_sampler_threads(1, testing::synthetic_compiler(hooks));
  if (!service || !testing::install(*service, "s:1", "{}")) {
    state.SkipWithError("service set-up failed");
    return;
  }
  std::uint64_t run = 0;
  std::int64_t tiles = 0;
  std::int64_t columns_after = 0;
  for (auto _ : state) {
    ++run;
    (void)set_current_render_run(*service, "main", run);
    PreviewTileRequest request;
    request.revision = "s:1";
    request.maxX = 64.0;
    request.tileSize = 64;
    request.renderLayer = "main";
    request.renderRunId = run;
    columns = 0;
    auto reply = std::async(std::launch::async, [&] { return request_preview_tile(*service, request); });
    // A column of the first band of row 1, the next one each tile.
    const std::int64_t superseding_column = tile_grid_side(64) + 1 + tiles % kColumnBand;
    for (std::int64_t seen = columns; seen < superseding_column; seen = columns) columns.wait(seen);
    const auto superseded = std::chrono::steady_clock::now();
    const std::int64_t columns_before = columns;
    ++run;
    (void)set_current_render_run(*service, "main", run);
    const auto refused = reply.get();
    const auto freed = std::chrono::steady_clock::now();
    if (refused) {
      state.SkipWithError("a superseded tile was answered");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(freed - superseded).count());
    columns_after += columns - columns_before;
    ++tiles;
  }
  state.counters["columns_after_supersede"] =
      static_cast<double>(columns_after) / static_cast<double>(tiles > 0 ? tiles : 1);
}
BENCHMARK(BM_SupersededTileFreesItsWorker)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
