// Density evaluation speed on the vanilla 1.21.1 overworld settings, seed
// 1234567, one thread. Every iteration moves to positions not seen before,
// so no cache serves one iteration from an earlier one.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/json_io.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"

namespace {

namespace fs = std::filesystem;
using namespace vrl;
using namespace vrl::wg;

fs::path vanilla_worldgen_dir() {
  return fs::path(VRL_BENCH_VANILLA_DIR) / "1_21_1" / "data" / "minecraft" / "worldgen";
}

json::SortedJson read_json_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = json::parse_sorted(text.str());
  if (!parsed) throw std::runtime_error("cannot read " + path.string());
  return std::move(*parsed);
}

json::SortedJson read_folder(const fs::path& folder) {
  json::SortedJson map = json::SortedJson::object();
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    const std::string id = fs::relative(entry.path(), folder).replace_extension().generic_string();
    map["minecraft:" + id] = read_json_file(entry.path());
  }
  return map;
}

// A freshly compiled overworld context (its caches empty).
std::unique_ptr<DensityCompileContext> compile_overworld() {
  const fs::path root = vanilla_worldgen_dir();
  auto registry = load_density_registry(read_folder(root / "density_function"), read_folder(root / "noise"), false);
  auto settings = parse_noise_settings(read_json_file(root / "noise_settings" / "overworld.json"), false);
  if (!registry || !settings) throw std::runtime_error("vanilla data did not parse");
  auto context = compile_noise_router(*settings, 1234567, *registry);
  if (!context) throw std::runtime_error(context.error());
  return std::make_unique<DensityCompileContext>(std::move(*context));
}

// (a) 64 x 64 columns 16 blocks apart, y from -64 to 312 in steps of 8, y
// innermost; each iteration takes the next grid eastwards.
void BM_FinalDensityColumns(benchmark::State& state) {
  auto context = compile_overworld();
  DensityScratch scratch;
  const DensityNodeId final_density = context->router_node(RouterSlot::final_density);
  std::int64_t origin_x = 0;
  double sink = 0.0;
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    for (int cx = 0; cx < 64; ++cx) {
      for (int cz = 0; cz < 64; ++cz) {
        const double x = static_cast<double>(origin_x + cx * 16);
        const double z = static_cast<double>(cz * 16);
        for (int y = -64; y <= 312; y += 8) {
          sink += density_compute(context->program, scratch, final_density, x, y, z);
          ++evaluations;
        }
      }
    }
    origin_x += 64 * 16;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(evaluations);
}
BENCHMARK(BM_FinalDensityColumns)->Unit(benchmark::kMillisecond);

// (b) final density at random block positions, x and z within +-30,000,000
// and y within the world's height: no two positions share a cell or column.
// A fresh position with nothing to reuse is the game's single-point query,
// evaluated without a noise chunk (BM_FinalDensityRandomPositions); the
// same positions evaluated as inside a noise chunk, each paying for the
// corners of its cell, are BM_FinalDensityRandomPositionsInNoiseChunk.
void final_density_at_random_positions(benchmark::State& state, DensityEvalMode mode) {
  auto context = compile_overworld();
  DensityScratch scratch;
  const DensityNodeId final_density = context->router_node(RouterSlot::final_density);
  std::mt19937_64 random(1234567);
  std::uniform_int_distribution<int> horizontal(-30000000, 30000000);
  std::uniform_int_distribution<int> vertical(-64, 319);
  constexpr int kBatch = 4096;
  std::vector<std::array<double, 3>> positions(kBatch);
  double sink = 0.0;
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& p : positions) p = {double(horizontal(random)), double(vertical(random)), double(horizontal(random))};
    state.ResumeTiming();
    for (const auto& p : positions) {
      sink += density_compute(context->program, scratch, final_density, p[0], p[1], p[2], mode);
    }
    evaluations += kBatch;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(evaluations);
}

void BM_FinalDensityRandomPositions(benchmark::State& state) {
  final_density_at_random_positions(state, DensityEvalMode::single_point);
}
BENCHMARK(BM_FinalDensityRandomPositions)->Unit(benchmark::kMillisecond);

void BM_FinalDensityRandomPositionsInNoiseChunk(benchmark::State& state) {
  final_density_at_random_positions(state, DensityEvalMode::noise_chunk);
}
BENCHMARK(BM_FinalDensityRandomPositionsInNoiseChunk)->Unit(benchmark::kMillisecond);

// (c) the six climate functions at quart positions (block = 4 x quart),
// y = 64, as the biome search samples them; a 128 x 128 quart grid per
// iteration, moving eastwards.
void BM_ClimateAtQuarts(benchmark::State& state) {
  auto context = compile_overworld();
  DensityScratch scratch;
  constexpr std::array<RouterSlot, 6> kClimate = {RouterSlot::temperature, RouterSlot::vegetation,
                                                  RouterSlot::continents,  RouterSlot::erosion,
                                                  RouterSlot::depth,       RouterSlot::ridges};
  std::array<DensityNodeId, 6> nodes{};
  for (std::size_t i = 0; i < 6; ++i) nodes[i] = context->router_node(kClimate[i]);
  std::int64_t origin_qx = 0;
  double sink = 0.0;
  std::int64_t points = 0;
  for (auto _ : state) {
    for (int qx = 0; qx < 128; ++qx) {
      for (int qz = 0; qz < 128; ++qz) {
        const double x = static_cast<double>((origin_qx + qx) * 4);
        const double z = static_cast<double>(qz * 4);
        for (DensityNodeId node : nodes) sink += density_compute(context->program, scratch, node, x, 64.0, z);
        ++points;
      }
    }
    origin_qx += 128;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(points);
}
BENCHMARK(BM_ClimateAtQuarts)->Unit(benchmark::kMillisecond);

}  // namespace
