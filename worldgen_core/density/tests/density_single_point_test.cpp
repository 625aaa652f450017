// Single-point evaluation: the markers pass through to their argument at
// the position itself, memos keep the two modes apart, and at cell corners
// (where the noise chunk's interpolation returns a corner exactly) both
// modes give the same bits for every router entry of every vanilla setting.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/density/tests/density_test_support.h"
#include "worldgen_core/density/tests/vanilla_worldgen.h"

namespace vrl::wg {
namespace {

constexpr DensityEvalMode kChunk = DensityEvalMode::noise_chunk;
constexpr DensityEvalMode kPoint = DensityEvalMode::single_point;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Compiled with the mod's coordinate kinds, in cells of 4 x 4 blocks.
testing::CompiledFunction compile(std::string_view function, std::string_view functions = "{}") {
  return testing::compile_function(function, functions, testing::kTestNoises, NoiseSettings{}, 0, true);
}

struct Step {
  double x, y, z;
  double chunk;         // inside a noise chunk
  double single_point;  // as a single-point query
};

struct MarkerCase {
  std::string name;
  std::string function;
  std::vector<Step> steps;  // in order, on one program per mode
};

TEST(DensitySinglePoint, MarkersPassThroughToTheirArgument) {
  const std::vector<MarkerCase> cases = {
      {"flat_cache ignores the quart",
       R"({"type": "flat_cache", "argument": {"type": "moredfs:x"}})",
       {{-1, 50, 0, -4, -1}, {-3, 50, 0, -4, -3}}},
      {"flat_cache keeps y", R"({"type": "flat_cache", "argument": {"type": "moredfs:y"}})", {{3, 100, 3, 0, 100}}},
      {"cache_2d keeps no column",
       R"({"type": "cache_2d", "argument": {"type": "moredfs:y"}})",
       {{1, 5, 2, 5, 5}, {1, 90, 2, 5, 90}}},
      {"cache_once",
       R"({"type": "cache_once", "argument": {"type": "moredfs:y"}})",
       {{1, 5, 2, 5, 5}, {1, 90, 2, 90, 90}}},
      // y * y over the cell y 0..4: the chunk lerps 0 and 16.
      {"interpolated is not interpolated",
       R"({"type": "interpolated", "argument": {"type": "mul", "argument1": {"type": "moredfs:y"},
           "argument2": {"type": "moredfs:y"}}})",
       {{0, 1, 0, 4, 1}, {0, 3, 0, 12, 9}, {0, 4, 0, 16, 16}}},
      {"markers nested",
       R"({"type": "interpolated", "argument": {"type": "flat_cache", "argument": {"type": "cache_2d",
           "argument": {"type": "moredfs:y"}}}})",
       {{5, 2, 1, 0, 2}, {5, 3, 1, 0, 3}}},
  };
  for (const MarkerCase& c : cases) {
    for (const DensityEvalMode mode : {kChunk, kPoint}) {
      auto f = compile(c.function);
      for (const Step& s : c.steps) {
        const double expected = mode == kChunk ? s.chunk : s.single_point;
        EXPECT_EQ(density_compute(f.context->program, f.scratch, f.node, s.x, s.y, s.z, mode), expected)
            << c.name << (mode == kChunk ? " (chunk)" : " (single point)") << " at (" << s.x << ", " << s.y << ", "
            << s.z << ")";
      }
    }
  }
}

// One program evaluated in both modes by turns gives, at every step, the
// value of a fresh program in that step's mode: no memo, column or corner
// answers for the other mode. (A cache_2d keeps its column's first y by
// design, so it has no place here.)
TEST(DensitySinglePoint, ModesMixedOnOneProgramKeepTheirOwnValues) {
  const std::string noise_2d = R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 0})";
  const std::vector<std::pair<std::string, std::string>> functions = {
      // A shared pure node (position memo) over a flat cache.
      {R"({"type": "add", "argument1": "c", "argument2": "c"})",
       R"({"c": {"type": "add", "argument1": {"type": "flat_cache", "argument": {"type": "moredfs:x"}},
           "argument2": {"type": "moredfs:z"}}})"},
      // A 2D noise beside a flat cache under a y-dependent parent: in the
      // chunk it is y-independent, as a single point it is not.
      {R"({"type": "add", "argument1": {"type": "moredfs:y"}, "argument2": "c"})",
       R"({"c": {"type": "add", "argument1": {"type": "flat_cache", "argument": {"type": "moredfs:y"}},
           "argument2": )" +
           noise_2d + "}}"},
      // A 2D noise over a flat-cached x under a y-dependent parent.
      {R"({"type": "mul", "argument1": {"type": "moredfs:y"}, "argument2": "c"})",
       R"({"c": {"type": "add", "argument1": {"type": "flat_cache", "argument": {"type": "moredfs:x"}},
           "argument2": )" +
           noise_2d + "}}"},
      // Shared markers: as a single point they keep their last position.
      {R"({"type": "add", "argument1": "m", "argument2": {"type": "mul", "argument1": "m", "argument2": "i"}})",
       R"({"m": {"type": "flat_cache", "argument": {"type": "noise", "noise": "minecraft:test", "xz_scale": 1,
           "y_scale": 1}},
           "i": {"type": "interpolated", "argument": {"type": "add", "argument1": "m", "argument2": {"type": "moredfs:y"}}}})"},
      // Interpolated corners, kept in the chunk only.
      {R"({"type": "interpolated", "argument": {"type": "mul", "argument1": {"type": "moredfs:y"},
           "argument2": {"type": "moredfs:y"}}})",
       "{}"},
  };
  const std::vector<std::pair<std::array<double, 3>, DensityEvalMode>> steps = {
      {{-1, 5, 2}, kChunk}, {{-1, 5, 2}, kPoint}, {{-1, 90, 2}, kPoint}, {{-1, 90, 2}, kChunk},
      {{-3, 5, 2}, kPoint}, {{-3, 5, 2}, kChunk}, {{-1, 5, 2}, kPoint},  {{-1, 6, 2}, kChunk},
  };
  for (const auto& [function, registry] : functions) {
    auto shared = compile(function, registry);
    for (const auto& [p, mode] : steps) {
      auto fresh = compile(function, registry);
      const double expected =
          density_compute(fresh.context->program, fresh.scratch, fresh.node, p[0], p[1], p[2], mode);
      const double actual =
          density_compute(shared.context->program, shared.scratch, shared.node, p[0], p[1], p[2], mode);
      EXPECT_TRUE(same_bits(actual, expected))
          << function << (mode == kChunk ? " (chunk)" : " (single point)") << " at (" << p[0] << ", " << p[1] << ", "
          << p[2] << "): " << actual << " instead of " << expected;
    }
  }
}

// Without markers the two modes compute the same function, so a single
// point (its straight code, with jumps over what a short cut leaves alone)
// gives the evaluator's bits wherever a short cut, a shared node or a kind
// handed back to the evaluator decides the value.
TEST(DensitySinglePoint, WithoutMarkersBothModesGiveTheSameBits) {
  const std::string nan = R"({"type": "moredfs:sqrt", "argument": -1})";
  const std::string rising =
      R"({"type": "y_clamped_gradient", "from_y": 0, "to_y": 64, "from_value": 0, "to_value": 1})";
  const std::string noise_3d = R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 1})";
  // "n" is named several times: a memo and a block of its own; "s" is a
  // spline coordinate and an operand beside it.
  const std::string shared = R"({"n": )" + noise_3d + R"(, "s": {"type": "add", "argument1": "n",
      "argument2": {"type": "moredfs:y"}}})";
  const std::vector<std::pair<std::string, std::string>> functions = {
      // 0 times NaN is 0 below y 0; above, NaN.
      {R"({"type": "mul", "argument1": )" + rising + R"(, "argument2": )" + nan + "}", "{}"},
      // Constant first operands: the short cut settled once, or never taken.
      {R"({"type": "add", "argument1": {"type": "mul", "argument1": 0, "argument2": )" + nan +
           R"(}, "argument2": {"type": "min", "argument1": -1, "argument2": {"type": "moredfs:sqrt", "argument":
           {"type": "moredfs:y"}}}})",
       "{}"},
      {R"({"type": "add", "argument1": {"type": "mul", "argument1": 2, "argument2": {"type": "moredfs:sqrt",
           "argument": {"type": "moredfs:y"}}}, "argument2": {"type": "max", "argument1": 0.5, "argument2":
           {"type": "moredfs:sqrt", "argument": {"type": "moredfs:y"}}}})",
       "{}"},
      // The min's NaN side only where the first operand reaches its bounds.
      {R"({"type": "min", "argument1": {"type": "add", "argument1": -1.5, "argument2": )" + rising +
           R"(}, "argument2": {"type": "add", "argument1": )" + nan + R"(, "argument2": -0.5}})",
       "{}"},
      {R"({"type": "max", "argument1": {"type": "add", "argument1": 1.5, "argument2": )" + rising +
           R"(}, "argument2": {"type": "moredfs:sqrt", "argument": {"type": "moredfs:y"}}})",
       "{}"},
      // A shared node first met inside a branch, then after it.
      {R"({"type": "add", "argument1": {"type": "range_choice", "input": {"type": "moredfs:y"}, "min_inclusive": 0,
           "max_exclusive": 32, "when_in_range": {"type": "mul", "argument1": "n", "argument2": 2},
           "when_out_of_range": {"type": "square", "argument": "n"}}, "argument2": "n"})",
       shared},
      {R"({"type": "moredfs:or_else", "argument": {"type": "moredfs:sqrt", "argument": {"type": "moredfs:y"}},
           "fallback": {"type": "add", "argument1": "n", "argument2": "n"}})",
       shared},
      // Nested splines over shared coordinates, beside one of them.
      {R"({"type": "add", "argument1": "s", "argument2": {"type": "spline", "spline": {"coordinate": "n", "points": [
           {"location": -0.2, "derivative": 0.5, "value": {"coordinate": "s", "points": [
               {"location": -10, "derivative": 0, "value": -1}, {"location": 10, "derivative": 1, "value": 1}]}},
           {"location": 0.3, "derivative": -1, "value": 0.25}]}}})",
       shared},
      // Kinds the plan hands to the evaluator, over a shared node.
      {R"({"type": "add", "argument1": "n", "argument2": {"type": "moredfs:shift", "argument": "s",
           "shift_x": 3, "shift_y": "n", "shift_z": -2}})",
       shared},
      {R"({"type": "find_top_surface", "density": {"type": "add", "argument1": "n", "argument2": {"type":
           "y_clamped_gradient", "from_y": -32, "to_y": 32, "from_value": 1, "to_value": -1}},
           "upper_bound": 40, "cell_height": 4, "lower_bound": -40})",
       shared},
  };
  const std::array<std::array<double, 3>, 6> positions = {
      {{0, -8, 0}, {3, 5, -2}, {3, 40, -2}, {-17, 70, 9}, {-17, 31, 9}, {250, 12, -600}}};
  for (const auto& [function, registry] : functions) {
    auto chunk = compile(function, registry);
    auto point = compile(function, registry);
    for (const auto& p : positions) {
      const double expected =
          density_compute(chunk.context->program, chunk.scratch, chunk.node, p[0], p[1], p[2], kChunk);
      const double actual =
          density_compute(point.context->program, point.scratch, point.node, p[0], p[1], p[2], kPoint);
      EXPECT_TRUE(same_bits(actual, expected)) << function << " at (" << p[0] << ", " << p[1] << ", " << p[2]
                                               << "): " << actual << " instead of " << expected;
    }
  }
}

// Where nothing interpolates or moves the position and every flat cache and
// cache_2d has an argument free of y, a single point gives the chunk's bits
// at quart positions, down a column and across columns; elsewhere the check
// says no.
TEST(DensitySinglePoint, MatchesTheChunkAtQuartsWhereTheCheckSaysSo) {
  const std::string noise_2d = R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 0})";
  const std::string noise_3d = R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 1})";
  const struct {
    std::string function;
    bool matches;
  } cases[] = {
      {R"({"type": "add", "argument1": {"type": "flat_cache", "argument": )" + noise_2d + R"(}, "argument2": )" +
           noise_3d + "}",
       true},
      {R"({"type": "mul", "argument1": {"type": "cache_2d", "argument": {"type": "flat_cache", "argument":
           {"type": "moredfs:x"}}}, "argument2": {"type": "cache_once", "argument": {"type": "moredfs:y"}}})",
       true},
      {R"({"type": "flat_cache", "argument": {"type": "add", "argument1": )" + noise_2d +
           R"(, "argument2": {"type": "moredfs:y"}}})",
       false},
      {R"({"type": "cache_2d", "argument": )" + noise_3d + "}", false},
      {R"({"type": "interpolated", "argument": {"type": "moredfs:x"}})", false},
      {R"({"type": "moredfs:shift", "argument": )" + noise_2d + R"(, "shift_x": 1, "shift_y": 0, "shift_z": 0})",
       false},
  };
  for (const auto& c : cases) {
    auto chunk = compile(c.function);
    auto point = compile(c.function);
    EXPECT_EQ(single_point_matches_chunk_at_quarts(point.context->program, point.node), c.matches) << c.function;
    if (!c.matches) continue;
    for (const double x : {-8.0, 0.0, 12.0}) {
      for (const double y : {64.0, -3.0, 17.0}) {
        const double z = 20.0 - x;
        const double expected = density_compute(chunk.context->program, chunk.scratch, chunk.node, x, y, z, kChunk);
        const double actual = density_compute(point.context->program, point.scratch, point.node, x, y, z, kPoint);
        EXPECT_TRUE(same_bits(actual, expected)) << c.function << " at (" << x << ", " << y << ", " << z << ")";
      }
    }
  }
}

// At a cell corner of the settings' cells the chunk's interpolation returns
// the corner itself and every flat cache reads its own column, so the two
// modes agree bit for bit on every router entry.
TEST(DensitySinglePoint, EqualsTheNoiseChunkAtCellCorners) {
  const std::string version = "1_21_1";
  const auto vanilla = testing::load_vanilla_worldgen(version);
  auto registry = load_density_registry(vanilla.density_functions, vanilla.noises, false);
  ASSERT_TRUE(registry.has_value()) << registry.error();
  ASSERT_EQ(vanilla.noise_settings.size(), 7u);
  std::mt19937_64 random(20261214);
  for (const auto& [id, settings_json] : vanilla.noise_settings) {
    auto settings = parse_noise_settings(settings_json, false);
    ASSERT_TRUE(settings.has_value()) << id;
    auto chunk = compile_noise_router(*settings, 1234567, *registry);
    auto point = compile_noise_router(*settings, 1234567, *registry);
    ASSERT_TRUE(chunk.has_value() && point.has_value()) << id;
    DensityScratch chunk_scratch;
    DensityScratch point_scratch;
    const std::int32_t w = settings->size_horizontal * 4;
    const std::int32_t h = settings->size_vertical * 4;
    std::uniform_int_distribution<std::int32_t> cell_xz(-30000000 / w, 30000000 / w);
    std::uniform_int_distribution<std::int32_t> cell_y(settings->min_y / h, (settings->min_y + settings->height) / h);
    std::size_t compared = 0;
    std::size_t different = 0;
    for (int i = 0; i < 150; ++i) {
      // Near the origin too, where the End's islands and the nether's
      // few cells differ most.
      const double scale = i < 50 ? 0.0001 : 1.0;
      const double x = std::floor(cell_xz(random) * scale) * w;
      const double y = static_cast<double>(cell_y(random)) * h;
      const double z = std::floor(cell_xz(random) * scale) * w;
      for (std::size_t slot = 0; slot < kRouterSlotCount; ++slot) {
        const auto s = static_cast<RouterSlot>(slot);
        const double in_chunk = router_value(*chunk, chunk_scratch, s, x, y, z, kChunk);
        const double single = router_value(*point, point_scratch, s, x, y, z, kPoint);
        ++compared;
        if (!same_bits(in_chunk, single)) {
          ++different;
          ADD_FAILURE() << version << " " << id << " " << router_slot_key(s) << " at (" << x << ", " << y << ", " << z
                        << "): chunk " << in_chunk << ", single point " << single;
          if (different > 10) return;
        }
      }
    }
    EXPECT_EQ(compared, 150 * kRouterSlotCount);
  }
}

// Away from corners a single point differs from the chunk's interpolation
// for final density (a check that the modes are really two).
TEST(DensitySinglePoint, DiffersFromTheNoiseChunkInsideCells) {
  const auto vanilla = testing::load_vanilla_worldgen("1_21_1");
  auto registry = load_density_registry(vanilla.density_functions, vanilla.noises, false);
  ASSERT_TRUE(registry.has_value());
  auto settings = parse_noise_settings(vanilla.noise_settings.at("minecraft:overworld"), false);
  ASSERT_TRUE(settings.has_value());
  auto context = compile_noise_router(*settings, 1234567, *registry);
  ASSERT_TRUE(context.has_value());
  DensityScratch chunk_scratch;
  DensityScratch point_scratch;
  int different = 0;
  for (int i = 0; i < 20; ++i) {
    const double x = 1001 + 16 * i, y = 3 + 8 * (i % 5), z = -2002 + 6 * i;
    const double in_chunk = router_value(*context, chunk_scratch, RouterSlot::final_density, x, y, z, kChunk);
    const double single = router_value(*context, point_scratch, RouterSlot::final_density, x, y, z, kPoint);
    different += same_bits(in_chunk, single) ? 0 : 1;
  }
  EXPECT_GE(different, 18);
}

}  // namespace
}  // namespace vrl::wg
