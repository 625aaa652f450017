// Exact finds the highest block whose final density is positive, the same
// as probing every block of the level, however thin the solid layer.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/column/surface_search.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

namespace vrl::wg {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

StackDocument vanilla_document(const std::string& version, const std::string& seed, const std::string& settings_file,
                               bool with_estimate) {
  StackDocument document = {{"schema", kPreviewStackSchema},
                            {"seed", seed},
                            {"minecraftVersion", version},
                            {"dimension", "minecraft:overworld"}};
  const auto path = vrl::testing::vanilla_dir() / version / "data/minecraft/worldgen/noise_settings" / settings_file;
  document["noiseGeneratorSettingsJson"] = StackDocument::parse(vrl::testing::read_file(path));
  if (with_estimate) document["surfaceDensityFunctionId"] = "minecraft:overworld/snowcapped_surface";
  EXPECT_TRUE(fill_in_vanilla_preview_defaults(document));
  return document;
}

// Every block of the level from the top down, on a copy of its own.
double every_block_surface(const CompiledPreviewStack& stack, DensityScratch& scratch, double x, double z) {
  const DensityProgram& program = stack.context.program;
  const double bx = 4.0 * x, bz = 4.0 * z;
  const double estimate =
      stack.surface_function ? density_compute(program, scratch, *stack.surface_function, bx, stack.y, bz) : kInf;
  const DensityNodeId final_density = stack.context.router_node(RouterSlot::final_density);
  const LevelRange range = level_range(stack.levelMinY, stack.levelMaxY, stack.min_y, stack.height);
  for (double h = range.hi; h >= range.lo; h -= 1.0) {
    if (density_compute(program, scratch, final_density, bx, h, bz) > 0.0) return h;
  }
  return estimate;
}

TEST(ExactSurface, EqualsAnEveryBlockScanOnWholeTiles) {
  const struct {
    const char* version;
    const char* settings;
    const char* seed;
    bool with_estimate;
  } stacks[] = {
      {"1_19", "overworld.json", "8611159317257361621", false},
      {"1_19", "amplified.json", "-5", true},
      {"1_21_1", "overworld.json", "0", true},
      {"1_21_1", "large_biomes.json", "5", false},
      {"1_21_11", "overworld.json", "-7402183923", false},
      {"1_21_11", "amplified.json", "77", false},
      {"1_21_11", "large_biomes.json", "123", true},
  };
  for (const auto& s : stacks) {
    SCOPED_TRACE(::testing::Message() << s.version << ' ' << s.settings << " seed " << s.seed);
    const StackDocument document = vanilla_document(s.version, s.seed, s.settings, s.with_estimate);
    auto searched = read_preview_stack_payload(document);
    auto scanned = read_preview_stack_payload(document);
    ASSERT_TRUE(searched.has_value()) << searched.error();
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    PreviewStackScratch searched_scratch;
    DensityScratch scanned_scratch;
    // Two small tiles far apart, each walked as a tile walks its columns.
    for (const double origin : {-250.0, 3100.0}) {
      for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
          const double x = origin + 0.5625 * i, z = -origin * 0.5 + 0.5625 * j;
          const double expected = every_block_surface(*scanned, scanned_scratch, x, z);
          const double found = sample_column(*searched, searched_scratch, x, z, SurfaceAccuracy::Exact, false).surface;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(found), std::bit_cast<std::uint64_t>(expected))
              << "quart " << x << ", " << z << ": " << found << " instead of " << expected;
        }
      }
    }
  }
}

// Columns of a real 1.18.1 world whose only solid blocks lie in thin
// layers between the heights a coarse pass in steps of 4 looks at.
TEST(ExactSurface, FindsThinLayersOfARealWorld) {
  const StackDocument document = vanilla_document("1_19", "8611159317257361621", "overworld.json", false);
  auto stack = read_preview_stack_payload(document);
  ASSERT_TRUE(stack.has_value()) << stack.error();
  const struct { double block_x, block_z, surface; } columns[] = {{-178, -187, 64}, {-63, -87, 64}, {104, -152, 74}};
  PreviewStackScratch scratch;
  for (const auto& c : columns) {
    EXPECT_EQ(sample_column(*stack, scratch, c.block_x / 4.0, c.block_z / 4.0, SurfaceAccuracy::Exact, false).surface,
              c.surface)
        << c.block_x << ", " << c.block_z;
  }
}

// Solid only in a layer one block thick, far above a ground: every other
// accuracy may miss it, Exact may not.
TEST(ExactSurface, FindsAOneBlockLayerBetweenCoarseHeights) {
  for (const double layer : {297.0, 298.0, 299.0, 300.0}) {
    SCOPED_TRACE(layer);
    const auto solid = [&](double h) { return h == layer || h <= 20.0; };
    const auto may_be_solid = [&](double lo, double hi) { return (lo <= layer && layer <= hi) || lo <= 20.0; };
    EXPECT_EQ(search_surface(solid, kInf, SurfaceAccuracy::Exact, {-64, 319}), layer);
    EXPECT_EQ(search_surface(solid, may_be_solid, 70.0, SurfaceAccuracy::Exact, {-64, 319}), layer);
  }
}

}  // namespace
}  // namespace vrl::wg
