// Installing the map page's vanilla overworld stack, which every start of
// the vanilla map pays before its first tile: the vanilla members added to
// the page's document.
#include <benchmark/benchmark.h>

#include "worldgen_core/sampler/service/vanilla_fill_in.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace {

using namespace vrl::wg;

void BM_FillInVanillaPreviewDocument(benchmark::State& state) {
  const StackDocument page = {{"schema", kPreviewStackSchema},      {"seed", "0"}, {"minecraftVersion", "1_21_1"},
                              {"dimension", "minecraft:overworld"}, {"y", 512},    {"levelMinY", -64},
                              {"levelMaxY", 512}};
  (void)shared_vanilla_preview_resources("1_21_1");  // parsed once per process, not timed
  for (auto _ : state) {
    StackDocument document = page;
    (void)fill_in_vanilla_preview_defaults(document);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_FillInVanillaPreviewDocument)->Unit(benchmark::kMillisecond);

}  // namespace
