/*
 * Times three pieces of work: reading the preview resources of one version, building and
 * serializing a preview stack, and finding the overworld surface of a column. The surface is found
 * in two ways, by one evaluation of a compiled helper function and by a downward scan of the final
 * density. Both surface benchmarks build the same fixture and draw columns from the same seeded
 * generator, so their times can be compared directly.
 */
#include <benchmark/benchmark.h>
#include <zip.h>

#include <filesystem>
#include <random>
#include <string>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/sources/preview_stack_builder.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace {

using namespace vrl;
using namespace vrl::wg;

// Reading one version's carried archive, with both parameter lists parsed.
void BM_ResolveVanillaPreviewResources(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(resolve_vanilla_preview_resources("1_21_1"));
}
BENCHMARK(BM_ResolveVanillaPreviewResources)->Unit(benchmark::kMillisecond);

// A whole stack for a profile with one small datapack, and its document text.
void BM_BuildAndSerializePreviewStack(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id keeps two runs at the same time from writing and deleting each other's profile.
  const fs::path profile = fs::temp_directory_path() / ("vrl-bench-profile-" + std::to_string(::getpid()));
  fs::create_directories(profile / "datapacks");
  const std::string pack = (profile / "datapacks/p.zip").string();
  // zip_source_buffer does not copy the text and is told not to free it, so this string must live
  // until zip_close has read it.
  const std::string definition = R"({"type":"minecraft:constant","argument":1.0})";
  int code = 0;
  zip_t* archive = zip_open(pack.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  zip_file_add(archive, "data/p/worldgen/density_function/one.json",
               zip_source_buffer(archive, definition.data(), definition.size(), 0), 0);
  // libzip writes the file only on close, so this has to come before the first build reads the
  // datapacks folder.
  zip_close(archive);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto stack = build_preview_stack(profile.string(), {}, "0", "minecraft:overworld", "1_21_1", true);
    auto text = serialize_preview_stack(*stack);
    // Overwritten on each pass, so the counter shows the size of the last document.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
  fs::remove_all(profile);
}
BENCHMARK(BM_BuildAndSerializePreviewStack)->Unit(benchmark::kMillisecond);

// The overworld surface helper per column, against a block-by-block search
// of the final density from the top of the world (the most a search costs).
struct SurfaceFixture {
  std::optional<DensityCompileContext> context;
  DensityScratch scratch;
  // A node of context->program, meaningless with another context.
  DensityNodeId surface = 0;
  SurfaceFixture() {
    auto resources = resolve_vanilla_preview_resources("1_21_1");
    json::SortedJson functions = json::SortedJson::object();
    json::SortedJson noises = json::SortedJson::object();
    for (const auto& [id, value] : resources->density_functions) functions[id] = value;
    for (const auto& [id, value] : resources->noises) noises[id] = value;
    auto registry = load_density_registry(functions, noises, false);
    auto settings = parse_noise_settings(resources->noise_settings.at("minecraft:overworld"), false);
    // Compiled before the surface function, which is added on top of this context.
    context = std::move(*compile_noise_router(*settings, 12345, *registry));
    surface = **compile_stack_density_function("minecraft:overworld/snowcapped_surface", *context, *registry);
  }
};

void BM_SurfaceHelperColumn(benchmark::State& state) {
  SurfaceFixture fixture;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> quart(-25000, 25000);
  for (auto _ : state) {
    // Multiples of 4 from -100000 to 100000, with x drawn before z.
    double x = 4.0 * quart(random), z = 4.0 * quart(random);
    benchmark::DoNotOptimize(density_compute(fixture.context->program, fixture.scratch, fixture.surface, x, 320.0, z));
  }
}
BENCHMARK(BM_SurfaceHelperColumn)->Unit(benchmark::kMicrosecond);

void BM_SurfaceFullScanColumn(benchmark::State& state) {
  SurfaceFixture fixture;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> quart(-25000, 25000);
  for (auto _ : state) {
    double x = 4.0 * quart(random), z = 4.0 * quart(random);
    // Up to 384 evaluations, from 319 down to -64; a column whose first positive density is at y
    // 70 takes 250.
    for (int y = 319; y >= -64; --y) {
      if (router_value(*fixture.context, fixture.scratch, RouterSlot::final_density, x, y, z) > 0.0) break;
    }
  }
}
BENCHMARK(BM_SurfaceFullScanColumn)->Unit(benchmark::kMicrosecond);

}  // namespace
