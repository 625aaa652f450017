// Biomes of the vanilla 1.21.1 overworld at 1:4: each quart cell through
// the climate sampler (six router functions) and the search tree, as the
// preview samples them; and the tree alone on targets taken from the same
// grid.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/biome/biome_source.h"
#include "worldgen_core/biome/climate_sampler.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace {

using namespace vrl::wg;

constexpr std::int64_t kSeed = 1234567;
constexpr double kQuartY = 16;

template <typename T>
T expect(vrl::Result<T> result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error());
  return std::move(*result);
}

// The parsed vanilla data, shared read-only by every thread.
struct VanillaOverworld {
  DensityRegistry registry;
  NoiseSettings settings;
  vrl::json::SortedJson biome_source;
};

const VanillaOverworld& vanilla_overworld() {
  static const VanillaOverworld data = [] {
    const auto resources = expect(resolve_vanilla_preview_resources("1_21_1"), "vanilla 1_21_1");
    vrl::json::SortedJson density_functions = vrl::json::SortedJson::object();
    vrl::json::SortedJson noises = vrl::json::SortedJson::object();
    for (const auto& [id, value] : resources.density_functions) density_functions[id] = value;
    for (const auto& [id, value] : resources.noises) noises[id] = value;
    VanillaOverworld loaded;
    loaded.registry = expect(load_density_registry(density_functions, noises, false), "registry");
    loaded.settings =
        expect(parse_noise_settings(resources.noise_settings.at("minecraft:overworld"), false), "settings");
    loaded.biome_source = resources.dimensions.at("minecraft:overworld").at("generator").at("biome_source");
    return loaded;
  }();
  return data;
}

// What one sampling thread owns: its compiled router and its biome source,
// with its evaluation state.
struct OverworldBiomes {
  DensityCompileContext context;
  ClimateSampler sampler;
  BiomeSource source;
  DensityScratch scratch;
  ClimateSearchHint hint;
};

std::unique_ptr<OverworldBiomes> compile_overworld() {
  const VanillaOverworld& data = vanilla_overworld();
  auto compiled = std::make_unique<OverworldBiomes>(OverworldBiomes{
      expect(compile_noise_router(data.settings, kSeed, data.registry), "router"), ClimateSampler{},
      expect(build_biome_source(data.biome_source), "biome source"), DensityScratch{}, ClimateSearchHint{}});
  compiled->sampler = expect(build_climate_sampler(compiled->context), "climate sampler");
  return compiled;
}

// Rows first..end (step `stride`) of a size x size grid of quart cells
// centred on 0,0. Kept out of line so that callgrind can count just this.
[[gnu::noinline]] std::size_t sample_grid_rows(OverworldBiomes& biomes, int size, int first, int stride) {
  std::size_t cells = 0;
  for (int row = first; row < size; row += stride) {
    const double qz = row - size / 2;
    for (int column = 0; column < size; ++column) {
      const double qx = column - size / 2;
      std::string_view biome = sample_biome_source(biomes.source, qx, kQuartY, qz, biomes.sampler,
                                                   biomes.context.program, biomes.scratch, biomes.hint, false);
      benchmark::DoNotOptimize(biome);
      ++cells;
    }
  }
  return cells;
}

// One iteration = the whole grid, shared row by row among the threads.
void BM_OverworldBiomes(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto biomes = compile_overworld();
  std::size_t cells = 0;
  for (auto _ : state) {
    cells += sample_grid_rows(*biomes, size, state.thread_index(), state.threads());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(cells));
}
BENCHMARK(BM_OverworldBiomes)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, 8);
// A small grid for counting instructions under callgrind.
BENCHMARK(BM_OverworldBiomes)->Arg(128)->Unit(benchmark::kMillisecond);

// The quantised climate targets of the central 256 x 256 cells, in row
// order (neighbours follow each other, as in tile sampling).
const std::vector<QuantizedTarget>& grid_targets() {
  static const std::vector<QuantizedTarget> targets = [] {
    const auto biomes = compile_overworld();
    std::vector<QuantizedTarget> out;
    for (int qz = -128; qz < 128; ++qz) {
      for (int qx = -128; qx < 128; ++qx) {
        out.push_back(quantize_target(
            sample_climate_target(biomes->sampler, biomes->context.program, biomes->scratch, qx, kQuartY, qz)));
      }
    }
    return out;
  }();
  return targets;
}

const RTree& tree_of(const BiomeSource& source) { return std::get<MultiNoiseBiomeSource>(source).tree; }

// Tree search alone. range(0): 0 = targets in grid order, 1 = shuffled
// (the warm start rarely helps).
void BM_ClimateTreeSearch(benchmark::State& state) {
  std::vector<QuantizedTarget> targets = grid_targets();
  if (state.range(0) == 1) std::shuffle(targets.begin(), targets.end(), std::mt19937_64(7));
  const BiomeSource source = expect(build_biome_source(vanilla_overworld().biome_source), "biome source");
  const RTree& tree = tree_of(source);
  ClimateSearchHint hint;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.search_entry(targets[i], hint));
    if (++i == targets.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClimateTreeSearch)->Arg(0)->Arg(1);

// Building the tree from the 7593 entries of the overworld list.
void BM_ClimateTreeBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto source = build_biome_source(vanilla_overworld().biome_source);
    benchmark::DoNotOptimize(source);
  }
}
BENCHMARK(BM_ClimateTreeBuild)->Unit(benchmark::kMillisecond);

}  // namespace
