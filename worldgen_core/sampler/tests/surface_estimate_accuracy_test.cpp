// How close the carried surface helpers come to the Exact surface search when
// a vanilla stack names them as its surface function: a 64 x 64 grid of
// columns 64 blocks apart, sampled at Estimate and at Exact accuracy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace vrl::wg {
namespace {

// Summary of one run, in blocks: half of the columns err by no more than about the median, nine in
// ten by no more than about p90.
struct Figures {
  double median = 0.0;
  double p90 = 0.0;
};

// Absolute Estimate - Exact differences over the grid, in blocks.
Figures estimate_error(const std::string& settings_id, const std::string& helper, std::int64_t seed) {
  const std::string version = "1_21_1";
  auto resources = resolve_vanilla_preview_resources(version);
  EXPECT_TRUE(resources.has_value());
  // ASSERT macros need a function returning void, so failures here return errors far above the
  // limits and the caller's checks fail too.
  if (!resources) return {1e9, 1e9};
  StackDocument document = {{"schema", kPreviewStackSchema},
                            {"seed", std::to_string(seed)},
                            {"minecraftVersion", version},
                            {"noiseGeneratorSettingsJson", resources->noise_settings.at(settings_id)},
                            {"surfaceDensityFunctionId", helper}};
  // The document so far holds only the settings and the helper's id; this adds the vanilla
  // defaults it still lacks before it is read.
  EXPECT_TRUE(fill_in_vanilla_preview_defaults(document).has_value());
  auto stack = read_preview_stack_payload(document);
  EXPECT_TRUE(stack.has_value()) << stack.error();
  if (!stack) return {1e9, 1e9};
  // Without a resolved surface function the figures would say nothing about the helper.
  EXPECT_TRUE(stack->surface_function.has_value()) << helper;

  constexpr int kColumns = 64;
  constexpr double kSpacingQuarts = 16.0;  // 64 blocks
  // -32 * 16 = -512 quarts, or -2048 blocks. The last column lies at -512 + 63 * 16 = 496 quarts,
  // so the grid surrounds the world origin.
  constexpr double kOriginQuarts = -kColumns / 2 * kSpacingQuarts;
  // One scratch serves all columns and both accuracies.
  PreviewStackScratch scratch;
  std::vector<double> errors;
  errors.reserve(kColumns * kColumns);
  for (int i = 0; i < kColumns; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      const double x = kOriginQuarts + i * kSpacingQuarts;
      const double z = kOriginQuarts + j * kSpacingQuarts;
      const double estimate = sample_column(*stack, scratch, x, z, SurfaceAccuracy::Estimate, false).surface;
      const double exact = sample_column(*stack, scratch, x, z, SurfaceAccuracy::Exact, false).surface;
      errors.push_back(std::fabs(estimate - exact));
    }
  }
  std::sort(errors.begin(), errors.end());
  // With 4096 sorted errors these are elements 2048 and 3686. The size is multiplied by 9 before
  // dividing, as 9 / 10 alone is 0 in integers.
  return {errors[errors.size() / 2], errors[errors.size() * 9 / 10]};
}

TEST(SurfaceEstimateAccuracy, HelpersStayCloseToTheExactSearch) {
  struct Case {
    const char* settings;
    const char* helper;
  };
  // Each settings id is paired with the helper of its own terrain variant.
  const Case cases[] = {
      {"minecraft:overworld", "minecraft:overworld/snowcapped_surface"},
      {"minecraft:large_biomes", "minecraft:overworld_large_biomes/snowcapped_surface"},
      {"minecraft:amplified", "minecraft:overworld_amplified/snowcapped_surface"},
  };
  for (const auto& c : cases) {
    for (std::int64_t seed : {0, 1}) {
      const Figures figures = estimate_error(c.settings, c.helper, seed);
      // Printed on success as well, so a drift towards the limits can be seen before it fails. The
      // cast matches %lld whatever type std::int64_t is on the platform.
      std::printf("%-24s seed %lld: median %.2f, p90 %.2f blocks\n", c.settings, static_cast<long long>(seed),
                  figures.median, figures.p90);
      EXPECT_LE(figures.median, 4.0) << c.settings << " seed " << seed;
      EXPECT_LE(figures.p90, 12.0) << c.settings << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace vrl::wg
