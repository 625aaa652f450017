// Installing preview stacks: the map page's vanilla overworld stack, which
// every start of the vanilla map pays before its first tile (the vanilla
// members added to the page's document), and an installed stack changed the
// ways tuning and AutoTune change it: compiled whole from its document, or
// made from the installed base's compiled stack as numeric changes or
// another seed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace {

using namespace vrl::wg;

StackDocument page_document() {
  return {{"schema", kPreviewStackSchema},
          {"seed", "0"},
          {"minecraftVersion", "1_21_1"},
          {"dimension", "minecraft:overworld"},
          {"y", 512},
          {"levelMinY", -64},
          {"levelMaxY", 512}};
}

void BM_FillInVanillaPreviewDocument(benchmark::State& state) {
  const StackDocument page = page_document();
  (void)shared_vanilla_preview_resources("1_21_1");  // parsed once per process, not timed
  for (auto _ : state) {
    StackDocument document = page;
    (void)fill_in_vanilla_preview_defaults(document);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_FillInVanillaPreviewDocument)->Unit(benchmark::kMillisecond);

// The vanilla overworld installed whole as "base:1" on a service of its own.
struct InstalledBase {
  SamplerService service;
  StackDocument document;
};

InstalledBase installed_base(benchmark::State& state) {
  StackDocument document = page_document();
  (void)fill_in_vanilla_preview_defaults(document);
  auto service = spawn_sampler_threads(1);
  if (!service || !apply_preview_stack(*service, "base:1", vrl::json::dump_compact(document), std::nullopt)) {
    state.SkipWithError("base not installed");
  }
  return {*service, std::move(document)};
}

// One number of the continents' noise and one spline point of the offset.
const std::vector<StackNumericChange> kTuningChanges = {
    {StackChangeKind::density_function, "minecraft:overworld/continents", "/argument/xz_scale", 0.3},
    {StackChangeKind::density_function, "minecraft:overworld/offset",
     "/argument/argument/argument2/argument1/argument2/spline/points/2/value", -0.25},
};

// The changed document, written and installed whole: what a change cost
// before it could be made on the compiled stack.
void BM_InstallChangedStackWhole(benchmark::State& state) {
  InstalledBase base = installed_base(state);
  StackDocument changed = base.document;
  if (!apply_stack_changes(changed, kTuningChanges)) state.SkipWithError("changes do not apply");
  std::int64_t n = 0;
  for (auto _ : state) {
    // Another fingerprint each time: an equal text would share an earlier compilation.
    changed["sourceStackFingerprint"] = "bench:" + std::to_string(++n);
    const std::string text = vrl::json::dump_compact(changed);
    if (!apply_preview_stack(base.service, "whole:" + std::to_string(n), text, std::nullopt)) {
      state.SkipWithError("not installed");
    }
  }
}
BENCHMARK(BM_InstallChangedStackWhole)->Unit(benchmark::kMillisecond);

// Installs over "base:1", the n-th with the delta `delta_of(n)` and the changes.
template <typename Delta>
void time_installs_over_base(benchmark::State& state, Delta&& delta_of,
                             const std::vector<StackNumericChange>& changes) {
  InstalledBase base = installed_base(state);
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    if (!apply_preview_stack(base.service, "over:" + std::to_string(n), delta_of(n), "base:1", changes)) {
      state.SkipWithError("not installed");
    }
  }
}

void BM_InstallChangesOverBase(benchmark::State& state) {
  time_installs_over_base(
      state, [](std::int64_t) { return std::string("{}"); }, kTuningChanges);
}
BENCHMARK(BM_InstallChangesOverBase)->Unit(benchmark::kMillisecond);

void BM_InstallAnotherSeedOverBase(benchmark::State& state) {
  time_installs_over_base(state, [](std::int64_t n) { return R"({"seed":")" + std::to_string(1000 + n) + R"("})"; },
                          {});
}
BENCHMARK(BM_InstallAnotherSeedOverBase)->Unit(benchmark::kMillisecond);

}  // namespace
