// The preview sampler on the vanilla 1.21.1 overworld, seed 1234567:
// 256-cell tiles (259 x 259 columns with their halo) on one core at each
// surface accuracy and the same tiles through the service with all its
// workers (the ratio of the two tiles/s is the service's scaling), the
// resident memory of a long session, and the region metrics of a 256 x 256
// grid.
//
// Two forms of the stack: "vanilla" as the page installs it (no surface
// function: Estimate takes the carried surface helper
// minecraft:overworld/snowcapped_surface, Local and Exact search the whole
// level height) and "profile" with that helper as its surface function, as
// assembled profile stacks carry it, which every accuracy searches around.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include "platform/json_io.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace {

using namespace vrl::wg;

constexpr std::int32_t kTileSize = 256;
constexpr double kTileSpanQuarts = 256.0;  // one quart per cell

StackDocument overworld_document(bool with_surface_estimate) {
  StackDocument document = {{"schema", kPreviewStackSchema}, {"seed", "1234567"}, {"minecraftVersion", "1_21_1"}};
  if (with_surface_estimate) document["surfaceDensityFunctionId"] = "minecraft:overworld/snowcapped_surface";
  (void)fill_in_vanilla_preview_defaults(document);
  return document;
}

const StackDocument& document_for(bool with_surface_estimate) {
  static const StackDocument vanilla = overworld_document(false);
  static const StackDocument profile = overworld_document(true);
  return with_surface_estimate ? profile : vanilla;
}

// The map page's vanilla overworld document: height limit 512, so whole-
// level searches start at y 511.
StackDocument page_document() {
  StackDocument document = {{"schema", kPreviewStackSchema},
                            {"seed", "0"},
                            {"minecraftVersion", "1_21_1"},
                            {"y", 512},
                            {"levelMinY", -64},
                            {"levelMaxY", 512},
                            {"project_down", true},
                            {"surface_biomes", true},
                            {"cave_view", "off"}};
  (void)fill_in_vanilla_preview_defaults(document);
  return document;
}

// Several small tiles per worker far from any measured tile, so every worker
// has compiled its copy of the stack before the timing starts.
void warm_up_workers(const SamplerService& service, const std::string& revision, std::size_t workers) {
  std::vector<std::future<bool>> warm;
  for (std::size_t k = 0; k < 3 * workers; ++k) {
    PreviewTileRequest request;
    request.revision = revision;
    request.minX = -100000.0;
    request.minZ = -100000.0;
    request.maxX = request.minX + 4.0;
    request.tileSize = 4;
    warm.push_back(std::async(std::launch::async,
                              [&service, request] { return request_preview_tile(service, request).has_value(); }));
  }
  for (auto& reply : warm) reply.get();
}

// The k-th tile of the rate benchmarks: 256 cells, each tile on a fresh
// area along the diagonal, so no column is served from a cache. Both rate
// benchmarks sample the same tiles from the first on, so their rates compare.
constexpr int kRateTiles = 14;

PreviewTileRequest rate_tile(int k, SurfaceAccuracy accuracy) {
  PreviewTileRequest request;
  request.revision = "bench:1";
  request.minX = 4096.0 * k;
  request.minZ = 4096.0 * k;
  request.maxX = request.minX + kTileSpanQuarts;
  request.tileSize = kTileSize;
  request.surfaceAccuracy = accuracy;
  return request;
}

// The surface searches' work per column: final density values, bound
// questions and corner values of the interpolated nodes computed.
void report_search_work(benchmark::State& state, const PreviewStackScratch& scratch, std::uint64_t probes,
                        std::int64_t columns) {
  const double per = 1.0 / static_cast<double>(columns > 0 ? columns : 1);
  std::uint64_t corners = 0;
  for (const CornerMemo& memo : scratch.density.corner_memos) corners += memo.stored();
  state.counters["final_density/column"] = static_cast<double>(probes) * per;
  state.counters["bound_questions/column"] = static_cast<double>(scratch.density.bound_query) * per;
  state.counters["corner_values/column"] = static_cast<double>(corners) * per;
}

// The rate tiles on this thread alone, at one accuracy, on one form of the stack.
void BM_TileOneCore(benchmark::State& state, SurfaceAccuracy accuracy, bool profile_stack) {
  auto stack = read_preview_stack_payload(document_for(profile_stack));
  if (!stack) {
    state.SkipWithError(stack.error().c_str());
    return;
  }
  RenderRunMap runs("current render run lock poisoned");
  PreviewStackScratch scratch;
  std::uint64_t probes = 0;
  scratch.surface_probes = &probes;
  std::int64_t columns = 0;
  std::int64_t tiles = 0;
  for (auto _ : state) {
    for (int k = 0; k < kRateTiles; ++k) {
      const PreviewTileRequest request = rate_tile(k, accuracy);
      auto grid = sample_tile_grid(*stack, scratch, request.minX, request.minZ, request.maxX, kTileSize, accuracy, true,
                                   [&] { return check_render_run(runs, request); });
      benchmark::DoNotOptimize(grid);
      columns += static_cast<std::int64_t>(grid->cells.size());
      ++tiles;
    }
  }
  state.counters["columns/s"] = benchmark::Counter(static_cast<double>(columns), benchmark::Counter::kIsRate);
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(tiles), benchmark::Counter::kIsRate);
  report_search_work(state, scratch, probes, columns);
}
// Named by what they run, e.g. BM_TileOneCore/accuracy:exact/stack:vanilla.
[[maybe_unused]] const bool tile_one_core_registered = [] {
  const struct {
    const char* name;
    SurfaceAccuracy accuracy;
    bool profile_stack;
  } modes[] = {{"accuracy:estimate/stack:profile", SurfaceAccuracy::Estimate, true},
               {"accuracy:local/stack:profile", SurfaceAccuracy::Local, true},
               {"accuracy:exact/stack:profile", SurfaceAccuracy::Exact, true},
               {"accuracy:estimate/stack:vanilla", SurfaceAccuracy::Estimate, false},
               {"accuracy:local/stack:vanilla", SurfaceAccuracy::Local, false},
               {"accuracy:exact/stack:vanilla", SurfaceAccuracy::Exact, false}};
  for (const auto& mode : modes) {
    const std::string name = std::string("BM_TileOneCore/") + mode.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_TileOneCore, mode.accuracy, mode.profile_stack)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

// A small cut of the Exact rate tiles for profiling (the full run takes
// minutes under valgrind): the corners of the first two rate tiles, 64
// cells at one quart per cell, with the surface estimate.
void BM_ExactTileCut(benchmark::State& state) {
  auto stack = read_preview_stack_payload(document_for(true));
  if (!stack) {
    state.SkipWithError(stack.error().c_str());
    return;
  }
  constexpr std::int32_t kCutSize = 64;
  RenderRunMap runs("current render run lock poisoned");
  PreviewStackScratch scratch;
  std::uint64_t probes = 0;
  scratch.surface_probes = &probes;
  std::int64_t columns = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      PreviewTileRequest request = rate_tile(k, SurfaceAccuracy::Exact);
      request.maxX = request.minX + kCutSize;
      request.tileSize = kCutSize;
      auto grid = sample_tile_grid(*stack, scratch, request.minX, request.minZ, request.maxX, kCutSize,
                                   SurfaceAccuracy::Exact, true, [&] { return check_render_run(runs, request); });
      benchmark::DoNotOptimize(grid);
      columns += static_cast<std::int64_t>(grid->cells.size());
    }
  }
  state.counters["columns/s"] = benchmark::Counter(static_cast<double>(columns), benchmark::Counter::kIsRate);
  report_search_work(state, scratch, probes, columns);
}
BENCHMARK(BM_ExactTileCut)->Unit(benchmark::kMillisecond)->Iterations(1);

// The tiles of the map page's first view, as the page asks for them: the
// page's vanilla form (height limit 512, so the search starts at y 511),
// "high" tiles of 256 cells at 0.5625 quarts (2.25 blocks, off the 4-block
// cell grid) at Local, and the coarse tiles before them, 64 cells at 2.25
// quarts at Estimate. Neither computes terrain.
// state.range(0): 0 full tile, 1 coarse tile.
void BM_PageFirstViewTile(benchmark::State& state) {
  auto stack = read_preview_stack_payload(page_document());
  if (!stack) {
    state.SkipWithError(stack.error().c_str());
    return;
  }
  const bool coarse = state.range(0) != 0;
  const std::int32_t size = coarse ? 64 : 256;
  const SurfaceAccuracy accuracy = coarse ? SurfaceAccuracy::Estimate : SurfaceAccuracy::Local;
  constexpr double kSpanQuarts = 144.0;
  RenderRunMap runs("current render run lock poisoned");
  PreviewStackScratch scratch;
  std::uint64_t probes = 0;
  scratch.surface_probes = &probes;
  std::int64_t tiles = 0;
  std::int64_t columns = 0;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      PreviewTileRequest request;
      request.revision = "bench:1";
      request.minX = kSpanQuarts * (k - 2);
      request.minZ = kSpanQuarts * (k % 2 - 1);
      request.maxX = request.minX + kSpanQuarts;
      request.tileSize = size;
      request.surfaceAccuracy = accuracy;
      auto grid = sample_tile_grid(*stack, scratch, request.minX, request.minZ, request.maxX, size, accuracy, false,
                                   [&] { return check_render_run(runs, request); });
      benchmark::DoNotOptimize(grid);
      columns += static_cast<std::int64_t>(grid->cells.size());
      ++tiles;
    }
  }
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(tiles), benchmark::Counter::kIsRate);
  state.counters["final_density/column"] = static_cast<double>(probes) / static_cast<double>(columns > 0 ? columns : 1);
}
BENCHMARK(BM_PageFirstViewTile)->ArgName("coarse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rate tiles through the service with all its workers: as many
// requesters as workers, each taking the next tile as soon as its last one
// is answered. The tiles are kServiceRounds times the workers, so every
// round keeps all of them busy and the rate compares with one core's
// (BM_TileOneCore samples the same tiles, the first kRateTiles of them).
constexpr int kServiceRounds = 2;

void service_tiles(benchmark::State& state, SurfaceAccuracy accuracy, bool with_surface_estimate) {
  const std::size_t workers = sampler_thread_count();
  auto service = spawn_sampler_threads(workers);
  if (!service || !install_stack_document(*service, "bench:1", document_for(with_surface_estimate))) {
    state.SkipWithError("service set-up failed");
    return;
  }
  warm_up_workers(*service, "bench:1", workers);
  const int tile_count = kServiceRounds * static_cast<int>(workers);
  std::atomic<std::int64_t> tiles{0};
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::vector<std::thread> requesters;
    for (std::size_t r = 0; r < workers; ++r) {
      requesters.emplace_back([&] {
        for (int k = next++; k < tile_count; k = next++)
          if (request_preview_tile(*service, rate_tile(k, accuracy))) ++tiles;
      });
    }
    for (auto& requester : requesters) requester.join();
  }
  state.counters["workers"] = static_cast<double>(workers);
  state.counters["rounds"] = kServiceRounds;
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(tiles.load()), benchmark::Counter::kIsRate);
}

// Named for the accuracy the tiles ask for and the stack's form.
[[maybe_unused]] const bool service_tiles_registered = [] {
  struct Form {
    const char* name;
    SurfaceAccuracy accuracy;
    bool with_surface_estimate;
  };
  for (const Form& form : {Form{"accuracy:estimate/stack:profile", SurfaceAccuracy::Estimate, true},
                           Form{"accuracy:exact/stack:profile", SurfaceAccuracy::Exact, true},
                           Form{"accuracy:estimate/stack:vanilla", SurfaceAccuracy::Estimate, false},
                           Form{"accuracy:exact/stack:vanilla", SurfaceAccuracy::Exact, false}}) {
    benchmark::RegisterBenchmark((std::string("BM_ServiceTiles/") + form.name).c_str(), service_tiles, form.accuracy,
                                 form.with_surface_estimate)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  return true;
}();

// The resident set of this process in bytes, from /proc/self/statm; 0 when
// it cannot be read.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t total_pages = 0;
  std::uint64_t resident_pages = 0;
  if (!(statm >> total_pages >> resident_pages)) return 0.0;
  return static_cast<double>(resident_pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

constexpr double kMiB = 1024.0 * 1024.0;

// The resident set once the workers, which go idle just after their last
// reply, have given back what the tiles freed.
double resident_after_idle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return resident_bytes();
}

// Memory of the map page's session, tile for tile as the page asks: its
// vanilla document, and views of 8 squares of 144 quarts, each square first
// as a coarse tile (64 cells, Estimate) and then as a full one (256 cells,
// Local), neither with terrain, 8 requests in flight as the page keeps
// them. The first view, then fresh views as panning brings them, until 416
// Local tiles are answered (52 views; the page's first view and a long pan
// ask for about as many). Reports the resident set before the first tile,
// after the first view and at the end, and the heap's bytes in use at the
// end (the rest of the growth is free memory the heap keeps).
constexpr int kMemoryViews = 52;
constexpr int kViewSquares = 8;

void BM_ServiceMemory(benchmark::State& state) {
  const std::size_t workers = sampler_thread_count();
  for (auto _ : state) {
    auto service = spawn_sampler_threads(workers);
    if (!service || !install_stack_document(*service, "page:1", page_document())) {
      state.SkipWithError("service set-up failed");
      return;
    }
    const double at_start = resident_bytes();
    double after_first_view = 0.0;
    std::atomic<int> local_tiles{0};
    std::atomic<int> coarse_tiles{0};
    for (int view = 0; view < kMemoryViews; ++view) {
      std::vector<std::thread> requesters;
      for (int k = 0; k < kViewSquares; ++k) {
        requesters.emplace_back([&, view, k] {
          for (const bool coarse : {true, false}) {
            PreviewTileRequest request;
            request.revision = "page:1";
            constexpr double kSpanQuarts = 144.0;
            request.minX = kSpanQuarts * (k % 4 + 4 * view);
            request.minZ = kSpanQuarts * (k / 4 - 1);
            request.maxX = request.minX + kSpanQuarts;
            request.tileSize = coarse ? 64 : 256;
            request.surfaceAccuracy = coarse ? SurfaceAccuracy::Estimate : SurfaceAccuracy::Local;
            request.computeTerrain = false;
            if (request_preview_tile(*service, request)) ++(coarse ? coarse_tiles : local_tiles);
          }
        });
      }
      for (auto& requester : requesters) requester.join();
      if (view == 0) after_first_view = resident_after_idle();
    }
    const double at_end = resident_after_idle();
    const struct mallinfo2 heap = mallinfo2();
    state.counters["local_tiles"] = static_cast<double>(local_tiles.load());
    state.counters["coarse_tiles"] = static_cast<double>(coarse_tiles.load());
    state.counters["rss_start_MiB"] = at_start / kMiB;
    state.counters["rss_first_view_MiB"] = after_first_view / kMiB;
    state.counters["rss_end_MiB"] = at_end / kMiB;
    state.counters["heap_in_use_MiB"] = static_cast<double>(heap.uordblks + heap.hblkhd) / kMiB;
    state.counters["workers"] = static_cast<double>(workers);
  }
}
BENCHMARK(BM_ServiceMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A 256 x 256 region scan (Exact surfaces, terrain values), compile included.
void BM_RegionMetrics256(benchmark::State& state) {
  auto service = spawn_sampler_threads(1);
  if (!service || !install_stack_document(*service, "bench:1", document_for(state.range(0) != 0))) {
    state.SkipWithError("service set-up failed");
    return;
  }
  RegionMetricsRequest request;
  request.revision = "bench:1";
  request.maxBlockX = 4096.0;
  request.maxBlockZ = 4096.0;
  request.gridSize = 256;
  for (auto _ : state) {
    auto report = scan_region_metrics_job(*service, request);
    if (!report) state.SkipWithError(report.error().message.c_str());
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_RegionMetrics256)->ArgName("estimate")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// Compiling the vanilla stack for one worker: noises, splines and the
// program, what every worker pays once per revision before its first tile.
void BM_CompileVanillaStack(benchmark::State& state) {
  for (auto _ : state) {
    auto stack = read_preview_stack_payload(document_for(false));
    if (!stack) {
      state.SkipWithError(stack.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(stack);
  }
}
BENCHMARK(BM_CompileVanillaStack)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The map page's first view through the service, as the page sends it: a
// 4 x 2 view, one requester per tile asking for its coarse tile (64 cells,
// Estimate) and then its full tile (256 cells, Local), all eight in flight
// at once, both at 144 quarts per tile and without terrain. Reports the wall
// time until all sixteen are answered; the workers have compiled the stack
// beforehand. Same document as BM_PageFirstViewTile.
void BM_ServicePageFirstView(benchmark::State& state) {
  StackDocument document = page_document();
  const std::size_t workers = sampler_thread_count();
  auto service = spawn_sampler_threads(workers);
  if (!service || !install_stack_document(*service, "page:1", std::move(document))) {
    state.SkipWithError("service set-up failed");
    return;
  }
  warm_up_workers(*service, "page:1", workers);
  constexpr int kViewTiles = 8;
  constexpr double kSpanQuarts = 144.0;
  auto view_tile = [](int k, bool coarse) {
    PreviewTileRequest request;
    request.revision = "page:1";
    request.minX = kSpanQuarts * (k % 4 - 2);
    request.minZ = kSpanQuarts * (k / 4 - 1);
    request.maxX = request.minX + kSpanQuarts;
    request.tileSize = coarse ? 64 : 256;
    request.surfaceAccuracy = coarse ? SurfaceAccuracy::Estimate : SurfaceAccuracy::Local;
    request.computeTerrain = false;
    return request;
  };
  std::atomic<int> answered{0};
  for (auto _ : state) {
    std::vector<std::thread> requesters;
    for (int k = 0; k < kViewTiles; ++k) {
      requesters.emplace_back([&, k] {
        for (bool coarse : {true, false})
          if (request_preview_tile(*service, view_tile(k, coarse))) ++answered;
      });
    }
    for (auto& requester : requesters) requester.join();
  }
  state.counters["tiles"] = static_cast<double>(answered.load());
  state.counters["workers"] = static_cast<double>(workers);
}
BENCHMARK(BM_ServicePageFirstView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
