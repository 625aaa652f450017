// The vanilla stack as the page installs it (no surface function): its
// Estimate answers with the carried surface helper instead of searching the
// whole level, while Local and Exact search exactly as without the helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {
namespace {

// The page's vanilla document: height limit 512, as the map asks by default.
StackDocument page_document(const std::string& version, const std::string& seed) {
  StackDocument document = {{"schema", kPreviewStackSchema},
                            {"seed", seed},
                            {"minecraftVersion", version},
                            {"dimension", "minecraft:overworld"},
                            {"y", 512},
                            {"levelMinY", -64},
                            {"levelMaxY", 512},
                            {"project_down", true},
                            {"surface_biomes", true},
                            {"cave_view", "off"}};
  EXPECT_TRUE(fill_in_vanilla_preview_defaults(document).has_value());
  return document;
}

// Columns 64 blocks apart on a square around the origin.
constexpr int kSide = 24;
double grid_x(int k) { return (k / kSide - kSide / 2) * 16.0; }
double grid_z(int k) { return (k % kSide - kSide / 2) * 16.0; }

TEST(VanillaEstimate, TakesTheCarriedEstimateCloseToExact) {
  const struct {
    const char* version;
    const char* seed;
  } cases[] = {{"1_19", "0"}, {"1_21_1", "1234567"}, {"1_21_1", "-7402183923"}, {"1_21_11", "42"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " seed " << c.seed);
    auto stack = read_preview_stack_payload(page_document(c.version, c.seed));
    ASSERT_TRUE(stack.has_value()) << stack.error();
    ASSERT_FALSE(stack->surface_function.has_value());
    PreviewStackScratch scratch;
    std::uint64_t estimate_probes = 0;
    std::uint64_t exact_probes = 0;
    std::vector<double> errors;
    for (int k = 0; k < kSide * kSide; ++k) {
      scratch.surface_probes = &estimate_probes;
      const double estimate =
          sample_column(*stack, scratch, grid_x(k), grid_z(k), SurfaceAccuracy::Estimate, false).surface;
      scratch.surface_probes = &exact_probes;
      const double exact = sample_column(*stack, scratch, grid_x(k), grid_z(k), SurfaceAccuracy::Exact, false).surface;
      ASSERT_TRUE(std::isfinite(estimate));
      errors.push_back(std::fabs(estimate - exact));
    }
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double p90 = errors[errors.size() * 9 / 10];
    std::printf("%-8s seed %-12s: Estimate - Exact median %.2f, p90 %.2f, max %.2f blocks\n", c.version, c.seed, median,
                p90, errors.back());
    // No final density is asked for: the estimate is the answer.
    EXPECT_EQ(estimate_probes, 0u);
    EXPECT_GT(exact_probes, 0u);
    EXPECT_LE(median, 4.0);
    EXPECT_LE(p90, 12.0);
  }
}

// The helper's compiled nodes change nothing Local and Exact find nor what
// they ask: the same surfaces, bit for bit, from as many final density values
// as the stack without it needs; that stack's Estimate searches the level.
TEST(VanillaEstimate, LocalAndExactDoNotReadIt) {
  StackDocument with_estimate = page_document("1_21_1", "5");
  ASSERT_TRUE(with_estimate.contains("estimateSurfaceDensityFunctionId"));
  StackDocument without_estimate = with_estimate;
  without_estimate.erase("estimateSurfaceDensityFunctionId");
  auto helped = read_preview_stack_payload(with_estimate);
  auto plain = read_preview_stack_payload(without_estimate);
  ASSERT_TRUE(helped.has_value()) << helped.error();
  ASSERT_TRUE(plain.has_value()) << plain.error();
  ASSERT_TRUE(helped->estimate_surface_function.has_value());
  ASSERT_FALSE(plain->estimate_surface_function.has_value());

  for (SurfaceAccuracy accuracy : {SurfaceAccuracy::Local, SurfaceAccuracy::Exact}) {
    PreviewStackScratch helped_scratch;
    PreviewStackScratch plain_scratch;
    std::uint64_t helped_probes = 0;
    std::uint64_t plain_probes = 0;
    helped_scratch.surface_probes = &helped_probes;
    plain_scratch.surface_probes = &plain_probes;
    for (int k = 0; k < kSide * kSide; k += 3) {
      // Off the cell grid too, as the page's tiles are.
      const double x = grid_x(k) + 0.5625 * (k % 7), z = grid_z(k) - 0.5625 * (k % 5);
      const ColumnSample a = sample_column(*helped, helped_scratch, x, z, accuracy, true);
      const ColumnSample b = sample_column(*plain, plain_scratch, x, z, accuracy, true);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a.surface), std::bit_cast<std::uint64_t>(b.surface)) << x << ", " << z;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a.terrain), std::bit_cast<std::uint64_t>(b.terrain)) << x << ", " << z;
      ASSERT_EQ(a.biome, b.biome) << x << ", " << z;
    }
    EXPECT_EQ(helped_probes, plain_probes);
  }

  PreviewStackScratch scratch;
  std::uint64_t probes = 0;
  scratch.surface_probes = &probes;
  (void)sample_column(*plain, scratch, 0.0, 0.0, SurfaceAccuracy::Estimate, false);
  EXPECT_GT(probes, 0u);
}

}  // namespace
}  // namespace vrl::wg
