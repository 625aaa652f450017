// Biome sampling over small routers made here: constants and a y gradient
// stand in for the climate noises.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/biome/biome_source.h"
#include "worldgen_core/biome/climate_sampler.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"

namespace vrl::wg {
namespace {

// depth = the block y, from a gradient that is the identity on [-1000, 1000].
constexpr const char* kBlockY =
    R"({"type": "minecraft:y_clamped_gradient", "from_y": -1000, "to_y": 1000, "from_value": -1000, "to_value": 1000})";

// Wraps the router JSON in otherwise empty noise settings and compiles it with an empty registry,
// so the functions must be written inline. The routers in these tests contain no noise, which
// leaves the seed without influence on the values checked.
DensityCompileContext compile_router(const std::string& router_json) {
  const auto settings =
      parse_noise_settings(json::SortedJson::parse(R"({"noise_router": )" + router_json + "}"), false);
  EXPECT_TRUE(settings.has_value());
  auto context = compile_noise_router(*settings, 42, DensityRegistry{});
  EXPECT_TRUE(context.has_value()) << (context ? "" : context.error());
  return std::move(*context);
}

// Builds a source that is expected to be valid; the error text is shown if it is not.
BiomeSource build(const char* json) {
  auto source = build_biome_source(json::SortedJson::parse(json));
  EXPECT_TRUE(source.has_value()) << (source ? "" : source.error());
  return std::move(*source);
}

// Each function has a different value, so two swapped slots would show. The 9s sit in router
// fields that the climate does not use and would appear if a wrong slot were read.
TEST(ClimateSampler, ReadsEachRouterFunctionIntoItsClimateValue) {
  DensityScratch scratch;
  auto context = compile_router(std::string(R"({"temperature": 0.1, "vegetation": 0.2, "continents": 0.3,
      "erosion": 0.4, "ridges": 0.6, "barrier": 9, "lava": 9, "final_density": 9, "depth": )") +
                                kBlockY + "}");
  const auto sampler = build_climate_sampler(context);
  ASSERT_TRUE(sampler.has_value());
  const TargetPoint target = sample_climate_target(*sampler, context.program, scratch, 3, 5, -7);
  EXPECT_EQ(target.temperature, 0.1);
  EXPECT_EQ(target.humidity, 0.2);
  EXPECT_EQ(target.continentalness, 0.3);
  EXPECT_EQ(target.erosion, 0.4);
  EXPECT_EQ(target.depth, 20.0);  // quart 5 is block 20
  EXPECT_EQ(target.weirdness, 0.6);
}

// Depth returns the block y unchanged, so each case shows directly which block a quart coordinate
// became.
TEST(ClimateSampler, QuartsWrapToBlocksIn32Bits) {
  DensityScratch scratch;
  auto context = compile_router(std::string(R"({"depth": )") + kBlockY + "}");
  const auto sampler = build_climate_sampler(context);
  ASSERT_TRUE(sampler.has_value());
  // 2^32 + 5 wraps to quart 5 before the multiplication, while 2^30 + 5 fits in 32 bits and wraps
  // only when multiplied: 2^32 + 20 becomes 20. Both end at block 20, by different steps.
  const struct {
    double quart_y;
    double block_y;
  } cases[] = {
      {5.9, 20},  // truncated toward zero
      {-5.9, -20},
      {4294967296.0 + 5, 20},  // modulo 2^32
      {1073741824.0 + 5, 20},  // times 4 wraps
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sample_climate_target(*sampler, context.program, scratch, 0, c.quart_y, 0).depth, c.block_y) << c.quart_y;
  }
}

// The sampler reads the climate as a single point only where that gives the
// chunk's values: a flat cache over the y reads y 0 in the chunk.
TEST(ClimateSampler, KeepsTheChunksValuesWhereASinglePointWouldDiffer) {
  const std::string flat_y = R"({"type": "minecraft:flat_cache", "argument": )" + std::string(kBlockY) + "}";
  // A flat cache over a constant is the same at every y, so single-point mode is kept. The
  // cache_2d case gives 20 as the plain gradient does, yet must still choose noise-chunk mode: the
  // mode is not decided by the value at one position.
  const struct {
    std::string depth;
    DensityEvalMode mode;
    double depth_at_quart_y_5;
  } cases[] = {
      {kBlockY, DensityEvalMode::single_point, 20},
      {R"({"type": "minecraft:flat_cache", "argument": 0.25})", DensityEvalMode::single_point, 0.25},
      {flat_y, DensityEvalMode::noise_chunk, 0},
      {R"({"type": "minecraft:cache_2d", "argument": )" + std::string(kBlockY) + "}", DensityEvalMode::noise_chunk, 20},
  };
  for (const auto& c : cases) {
    DensityScratch scratch;
    // Temperature is a constant in every case, so depth alone decides the mode, and one unsuitable
    // function is enough to change it for all six.
    auto context = compile_router(R"({"temperature": 0.1, "depth": )" + c.depth + "}");
    const auto sampler = build_climate_sampler(context);
    ASSERT_TRUE(sampler.has_value());
    EXPECT_EQ(sampler->mode, c.mode) << c.depth;
    EXPECT_EQ(sample_climate_target(*sampler, context.program, scratch, 3, 5, -7).depth, c.depth_at_quart_y_5)
        << c.depth;
  }
}

// The context is made directly from the settings without compiling a router, which is the state
// build_climate_sampler must refuse.
TEST(ClimateSampler, NeedsACompiledRouter) {
  const auto settings = parse_noise_settings(json::SortedJson::object(), false);
  ASSERT_TRUE(settings.has_value());
  const auto sampler = build_climate_sampler(make_density_compile_context(*settings, 0));
  ASSERT_FALSE(sampler.has_value());
  EXPECT_EQ(sampler.error(), "router field");
}

// Two entries that differ only in depth: the surface flag reads depth 0
// wherever the position lies, without it the y decides.
TEST(BiomeSampling, SurfaceFlagSearchesAtDepthZero) {
  DensityScratch scratch;
  ClimateSearchHint hint;
  auto context = compile_router(std::string(R"({"temperature": 0.5, "depth": )") + kBlockY + "}");
  const auto sampler = build_climate_sampler(context);
  ASSERT_TRUE(sampler.has_value());
  // The ids are written without a namespace and expected back with "minecraft:", so this also
  // covers the normalising of multi-noise entries.
  const BiomeSource source = build(R"({"type": "minecraft:multi_noise", "biomes": [
      {"biome": "surface", "parameters": {"temperature": 0.5, "depth": 0}},
      {"biome": "below", "parameters": {"temperature": 0.5, "depth": 1}}]})");
  // Quart y 40 is block 160, so depth is 160 and the entry at 1 is nearer than the one at 0. With
  // the surface flag depth becomes 0 and matches the first entry exactly. No case is a tie, so the
  // hint shared between them cannot change an answer.
  const struct {
    double quart_y;
    bool surface;
    const char* expected;
  } cases[] = {
      {0, false, "minecraft:surface"},   {0, true, "minecraft:surface"},
      {-40, false, "minecraft:surface"},  // depth -160 is nearer to 0 than to 1
      {40, false, "minecraft:below"},    {40, true, "minecraft:surface"},
      {-40, true, "minecraft:surface"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sample_biome_source(source, 3, c.quart_y, 9, *sampler, context.program, scratch, hint, c.surface),
              c.expected)
        << c.quart_y << " " << c.surface;
  }
}

// Erosion is a constant in each case, so the result depends only on the chunk distance and the
// thresholds, not on where the probe lies.
TEST(BiomeSampling, EndRingsFollowErosionOutsideTheIsland) {
  DensityScratch scratch;
  ClimateSearchHint hint;
  const BiomeSource source = build(R"({"type": "the_end"})");
  // Quart 256 is block 1024 and chunk 64, whose square is exactly the island's limit of 4096, so
  // high erosion has no effect there. The value -0.1 falls between -0.21875 and -0.0625 and gives
  // the barrens; -0.5 is below both.
  const struct {
    const char* erosion;
    double quart_x;
    const char* expected;
  } cases[] = {
      {"0.9", 256, "minecraft:the_end"},        // chunk 64: still the island
      {"0.9", 300, "minecraft:end_highlands"},  // chunk 75
      {"0.0", 300, "minecraft:end_midlands"},
      {"-0.1", -300, "minecraft:end_barrens"},
      {"-0.5", -300, "minecraft:small_end_islands"},
  };
  for (const auto& c : cases) {
    auto context = compile_router(std::string(R"({"erosion": )") + c.erosion + "}");
    const auto sampler = build_climate_sampler(context);
    ASSERT_TRUE(sampler.has_value());
    EXPECT_EQ(sample_biome_source(source, c.quart_x, 0, 0, *sampler, context.program, scratch, hint, false), c.expected)
        << c.erosion << " at " << c.quart_x;
  }
}

// The End reads erosion at the centre of the chunk pair, at block y 4 qy.
TEST(BiomeSampling, EndReadsErosionAtTheChunkPairCentre) {
  DensityScratch scratch;
  ClimateSearchHint hint;
  // This gradient changes with y alone, so the three results follow from the probe's block y.
  // Quart y 10 is block 40, and -1 + 2 * 40 / 100 is -0.2.
  auto context = compile_router(std::string(R"({"erosion": {"type": "minecraft:y_clamped_gradient",
      "from_y": 0, "to_y": 100, "from_value": -1, "to_value": 1}})"));
  const auto sampler = build_climate_sampler(context);
  ASSERT_TRUE(sampler.has_value());
  const BiomeSource source = build(R"({"type": "the_end"})");
  // Block y 0 gives -1, y 40 gives -0.2 (barrens), y 80 gives 0.6.
  EXPECT_EQ(sample_biome_source(source, 300, 0, 0, *sampler, context.program, scratch, hint, false),
            "minecraft:small_end_islands");
  EXPECT_EQ(sample_biome_source(source, 300, 10, 0, *sampler, context.program, scratch, hint, false),
            "minecraft:end_barrens");
  EXPECT_EQ(sample_biome_source(source, 300, 20, 0, *sampler, context.program, scratch, hint, false),
            "minecraft:end_highlands");
}

// The router is empty because neither kind of source reads climate; a sampler is still built,
// since the call takes one for every source.
TEST(BiomeSampling, FixedAndCheckerboardNeedNoClimate) {
  DensityScratch scratch;
  ClimateSearchHint hint;
  auto context = compile_router("{}");
  const auto sampler = build_climate_sampler(context);
  ASSERT_TRUE(sampler.has_value());
  // A far coordinate and the surface flag must both leave a fixed source's answer unchanged.
  const BiomeSource fixed = build(R"({"type": "fixed", "biome": "desert"})");
  EXPECT_EQ(sample_biome_source(fixed, 1e12, 0, -5, *sampler, context.program, scratch, hint, true),
            "minecraft:desert");
  const BiomeSource board = build(R"({"type": "minecraft:checkerboard", "biomes": ["a", "b"]})");
  // Without a "scale" the shift is 4, so a cell is 16 quarts wide. Quart -1 is in cell -1, which
  // wraps to index 1 and gives b, while -0.5 truncates to 0 first and gives a. NaN counts as 0,
  // and 2^32 + 16 wraps to 16, the first quart of the second cell.
  const struct {
    double quart_x;
    const char* expected;
  } cases[] = {{0, "minecraft:a"},
               {15.9, "minecraft:a"},
               {16, "minecraft:b"},
               {-1, "minecraft:b"},
               {-0.5, "minecraft:a"},
               {std::nan(""), "minecraft:a"},
               {4294967296.0 + 16, "minecraft:b"}};
  for (const auto& c : cases) {
    EXPECT_EQ(sample_biome_source(board, c.quart_x, 0, 0, *sampler, context.program, scratch, hint, false), c.expected)
        << c.quart_x;
  }
}

}  // namespace
}  // namespace vrl::wg
