// Evaluation: caches, interpolation, short cuts, the top-surface walk,
// splines, the mod's arithmetic and the bounded corner memo.
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "worldgen_core/density/density_math.h"
#include "worldgen_core/density/tests/density_test_support.h"
#include "worldgen_core/density/tests/memo_probe.h"
#include "worldgen_core/density/tests/vanilla_worldgen.h"

namespace vrl::wg {
namespace {

using testing::json_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compiled with the mod's kinds available (coordinates for the tests).
testing::CompiledFunction compile(std::string_view function, std::string_view functions = "{}",
                                  NoiseSettings settings = {}) {
  return testing::compile_function(function, functions, testing::kTestNoises, settings, 0, true);
}

double value_of(std::string_view function, double x = 0, double y = 0, double z = 0) {
  return compile(function).at(x, y, z);
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(DensityEval, FlatCacheReadsTheQuartColumnAtYZero) {
  auto x = compile(R"({"type": "flat_cache", "argument": {"type": "moredfs:x"}})");
  EXPECT_EQ(x.at(-1, 50, 0), -4.0);
  EXPECT_EQ(x.at(-4, 70, 0), -4.0);
  EXPECT_EQ(x.at(2147483648.0, 0, 0), -2147483648.0);
  EXPECT_EQ(x.at(7.9, 0, 0), 4.0);
  // Around the ends of the 32-bit range, where truncation alone no longer
  // gives the wrapped block.
  EXPECT_EQ(x.at(-2147483648.5, 0, 0), -2147483648.0);
  EXPECT_EQ(x.at(-2147483649.0, 0, 0), 2147483644.0);
  EXPECT_EQ(x.at(2147483647.9, 0, 0), 2147483644.0);
  EXPECT_EQ(x.at(kNaN, 0, 0), 0.0);
  auto y = compile(R"({"type": "flat_cache", "argument": {"type": "moredfs:y"}})");
  EXPECT_EQ(y.at(3, 100, 3), 0.0);
}

TEST(DensityEval, Cache2dKeepsTheFirstYOfAColumn) {
  // The same cache_2d reached twice: its first y serves the column, even
  // through the memos of shared functions.
  auto cached = compile(R"({"type": "add", "argument1": "c", "argument2": "c"})",
                        R"({"c": {"type": "cache_2d", "argument": {"type": "moredfs:y"}}})");
  EXPECT_EQ(cached.at(1, 5, 2), 10.0);
  EXPECT_EQ(cached.at(1, 90, 2), 10.0);
  EXPECT_EQ(cached.at(1, 90, 3), 180.0);
  auto once = compile(R"({"type": "cache_once", "argument": {"type": "moredfs:y"}})");
  EXPECT_EQ(once.at(1, 5, 2), 5.0);
  EXPECT_EQ(once.at(1, 90, 2), 90.0);
}

TEST(DensityEval, ComputeEachEvaluatesTheNodesInTurnOnOneScratch) {
  // The cache_2d keeps the first y of its column, so the order of the nodes
  // and the scratch they share show in the values.
  auto each = compile(R"({"type": "add", "argument1": "c", "argument2": {"type": "moredfs:y"}})",
                      R"({"c": {"type": "cache_2d", "argument": {"type": "moredfs:y"}}})");
  auto one_by_one = compile(R"({"type": "add", "argument1": "c", "argument2": {"type": "moredfs:y"}})",
                            R"({"c": {"type": "cache_2d", "argument": {"type": "moredfs:y"}}})");
  const DensityNodeId cache = each.root().child[0];
  const std::array<DensityNodeId, 3> nodes = {cache, each.node, cache};
  for (const auto& [x, y, z] : {std::array{1.0, 5.0, 2.0}, std::array{1.0, 90.0, 2.0}, std::array{1.0, 90.0, 3.0}}) {
    std::array<double, 3> values{};
    density_compute_each(each.context->program, each.scratch, nodes, x, y, z, values);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_TRUE(
          same_bits(values[i], density_compute(one_by_one.context->program, one_by_one.scratch, nodes[i], x, y, z)))
          << i << " at y " << y << ", z " << z;
    }
  }
  // No more values than the shorter span holds.
  std::array<double, 2> two = {-1.0, -1.0};
  density_compute_each(each.context->program, each.scratch, std::span(nodes).first(1), 1.0, 7.0, 9.0, two);
  EXPECT_EQ(two[0], 7.0);
  EXPECT_EQ(two[1], -1.0);
}

TEST(DensityEval, InterpolationBetweenCellCorners) {
  NoiseSettings settings;  // cells of 4 x 4 blocks
  auto corners = compile(R"({"type": "interpolated", "argument": {"type": "add", "argument1": {"type": "moredfs:x"},
      "argument2": {"type": "mul", "argument1": {"type": "moredfs:y"}, "argument2": {"type": "moredfs:z"}}}})",
                         "{}", settings);
  corners.scratch.fit(corners.context->program);
  const CornerMemo& memo = corners.scratch.corner_memos.at(0);
  EXPECT_EQ(corners.at(4, 8, -4), 4.0 + 8.0 * -4.0);
  EXPECT_EQ(MemoProbe::held(memo), 1u);  // exactly a corner: only that corner
  // x + y*z interpolated trilinearly over the cell [0,4] x [4,8] x [0,4].
  const double fx = 0.25, fy = 0.5, fz = 0.75;
  const auto lerp = [](double t, double a, double b) { return t * (b - a) + a; };
  const auto f = [](double x, double y, double z) { return x + y * z; };
  const double expected = lerp(fz, lerp(fy, lerp(fx, f(0, 4, 0), f(4, 4, 0)), lerp(fx, f(0, 8, 0), f(4, 8, 0))),
                               lerp(fy, lerp(fx, f(0, 4, 4), f(4, 4, 4)), lerp(fx, f(0, 8, 4), f(4, 8, 4))));
  EXPECT_EQ(corners.at(1, 6, 3), expected);
  EXPECT_EQ(MemoProbe::held(memo), 9u);

  settings.size_horizontal = 2;  // cells 8 wide
  auto wide = compile(R"({"type": "interpolated", "argument": {"type": "moredfs:x"}})", "{}", settings);
  EXPECT_EQ(wide.at(-2, 0, 0), -2.0);
  EXPECT_EQ(wide.at(-10, 0, 0), -10.0);
}

// Walking a column down and up across cells (and sideways into another
// column) reuses the shared corners of neighbouring cells: every value must
// still be the one a fresh program gives.
TEST(DensityEval, InterpolationAcrossNeighbouringCells) {
  const std::string function = R"({"type": "interpolated", "argument": {"type": "add",
      "argument1": {"type": "mul", "argument1": {"type": "moredfs:x"}, "argument2": {"type": "moredfs:y"}},
      "argument2": {"type": "mul", "argument1": {"type": "moredfs:y"}, "argument2": {"type": "moredfs:z"}}}})";
  auto walked = compile(function);
  const double points[][3] = {{1.5, 9, 2.25},  {1.5, 5, 2.25},  {1.5, 1, 2.25}, {1.5, -3, 2.25}, {1.5, 6, 2.25},
                              {1.5, 13, 2.25}, {5.5, 13, 2.25}, {5.5, 9, 2.25}, {1.5, 9, 2.25},  {1.5, 9, 6.0},
                              {1.5, 4, 6.0},   {1.5, 3.5, 6.0}, {1.5, 8, 6.0}};
  for (const auto& p : points) {
    auto fresh = compile(function);
    EXPECT_TRUE(same_bits(walked.at(p[0], p[1], p[2]), fresh.at(p[0], p[1], p[2])))
        << p[0] << ", " << p[1] << ", " << p[2];
  }
}

TEST(DensityEval, TwoOperandShortCuts) {
  const std::string nan = R"({"type": "moredfs:sqrt", "argument": -1})";
  EXPECT_EQ(value_of(R"({"type": "mul", "argument1": 0, "argument2": )" + nan + "}"), 0.0);
  EXPECT_TRUE(std::isnan(value_of(R"({"type": "mul", "argument1": )" + nan + R"(, "argument2": 0})")));
  // -1 lies below sqrt's lower bound 0: the NaN side is never evaluated.
  EXPECT_EQ(value_of(R"({"type": "min", "argument1": -1, "argument2": )" + nan + "}"), -1.0);
  EXPECT_TRUE(std::isnan(value_of(R"({"type": "min", "argument1": 1, "argument2": )" + nan + "}")));
  EXPECT_EQ(value_of(R"({"type": "max", "argument1": 5000, "argument2": )" + nan + "}"), 5000.0);
  EXPECT_TRUE(std::isnan(value_of(R"({"type": "max", "argument1": 1, "argument2": )" + nan + "}")));
  // Only the chosen branch of a range choice is evaluated.
  EXPECT_EQ(value_of(R"({"type": "range_choice", "input": 0.5, "when_in_range": 2, "when_out_of_range": )" + nan + "}"),
            2.0);
}

// The sign-only evaluation answers as the value would, down a column,
// including where the skipped second operand of a min holds a cache_2d
// whose first height a skip would change.
TEST(DensityEval, PositiveAgreesWithTheValueDownAColumn) {
  const std::string falling = R"({"type": "y_clamped_gradient", "from_y": -100, "to_y": 100,
      "from_value": 1, "to_value": -1})";
  const std::string functions[] = {
      R"({"type": "min", "argument1": )" + falling + R"(, "argument2": {"type": "moredfs:sqrt", "argument": -1}})",
      R"({"type": "min", "argument1": )" + falling +
          R"(, "argument2": {"type": "cache_2d", "argument": {"type": "moredfs:y"}}})",
      R"({"type": "min", "argument1": )" + falling + R"(, "argument2": {"type": "add", "argument1": 40.05,
          "argument2": {"type": "moredfs:y"}}})",
      R"({"type": "max", "argument1": )" + falling + R"(, "argument2": -0.5})",
      falling,
  };
  for (const std::string& function : functions) {
    SCOPED_TRACE(function);
    auto by_sign = compile(function);
    auto by_value = compile(function);
    int positives = 0;
    for (double y = 40; y >= -40; y -= 4) {
      const bool expected = by_value.at(1, y, 2) > 0.0;
      EXPECT_EQ(density_positive(by_sign.context->program, by_sign.scratch, by_sign.node, 1, y, 2), expected)
          << "y " << y;
      positives += expected ? 1 : 0;
    }
    if (function != functions[0]) {
      EXPECT_GT(positives, 0);  // the walk reaches the ground
    }
  }
}

TEST(DensityEval, TopSurfaceWalk) {
  // Solid below y = 37: the walk from 100 down in steps of 4 stops at 36.
  const std::string solid_below_37 =
      R"({"type": "range_choice", "input": {"type": "moredfs:y"}, "min_inclusive": -1000, "max_exclusive": 37,
          "when_in_range": 1, "when_out_of_range": -1})";
  const auto surface = [&](std::string_view upper, double cell_height, double lower) {
    return value_of(R"({"type": "find_top_surface", "density": )" + solid_below_37 + R"(, "upper_bound": )" +
                    std::string(upper) + R"(, "cell_height": )" + json::format_double(cell_height) +
                    R"(, "lower_bound": )" + json::format_double(lower) + "}");
  };
  EXPECT_EQ(surface("100", 4, -64), 36.0);
  EXPECT_EQ(surface("101", 4, -64), 36.0);
  EXPECT_EQ(surface("100", 0, -64), -64.0);   // no step
  EXPECT_EQ(surface("-100", 4, -64), -64.0);  // top below the lower bound
  EXPECT_EQ(surface("100", 4, 50), 50.0);     // nothing solid above the lower bound
  // Spans too long to walk, or beyond the precision of doubles, end at the
  // lower bound instead of looping.
  const std::string never_solid =
      R"({"type": "find_top_surface", "density": -1, "cell_height": 1, "lower_bound": 0, "upper_bound": )";
  EXPECT_EQ(value_of(never_solid + "1e300}"), 0.0);
  EXPECT_EQ(value_of(never_solid + "1e18}"), 0.0);
  EXPECT_EQ(value_of(R"({"type": "find_top_surface", "density": )" + solid_below_37 +
                     R"(, "cell_height": 1, "lower_bound": 0, "upper_bound": 1e300})"),
            0.0);
}

TEST(DensityEval, RarityOfTheWeirdScaledSampler) {
  const struct {
    double input, type_1, type_2;
  } cases[] = {{-0.8, 0.75, 0.5}, {-0.6, 0.75, 0.75}, {-0.1, 1.0, 1.0}, {0.3, 1.5, 1.0},
               {0.6, 2.0, 2.0},   {0.9, 2.0, 3.0},    {kNaN, 2.0, 3.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(density_math::rarity(RarityMapper::type_1, c.input), c.type_1) << c.input;
    EXPECT_EQ(density_math::rarity(RarityMapper::type_2, c.input), c.type_2) << c.input;
  }
  // type_2 at 0.6 samples at half the position and doubles the magnitude.
  auto weird = compile(R"({"type": "weird_scaled_sampler", "input": 0.6, "rarity_value_mapper": "type_2",
      "noise": "test"})");
  auto plain = compile(R"({"type": "noise", "noise": "test"})");
  EXPECT_EQ(weird.at(10, 20, 30), std::fabs(plain.at(5, 10, 15)) * 2.0);
}

TEST(DensityEval, UnaryOperations) {
  const struct {
    std::string_view op;
    double input, expected;
  } cases[] = {{"abs", -2, 2},
               {"square", -3, 9},
               {"cube", -2, -8},
               {"half_negative", -2, -1},
               {"half_negative", 3, 3},
               {"quarter_negative", -2, -0.5},
               {"invert", 4, 0.25},
               {"squeeze", 2, 1.0 / 2 - 1.0 / 24},
               {"squeeze", 0.5, 0.5 * 0.5 * 0.5 / -24 + 0.25}};
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(R"({"type": ")" + std::string(c.op) + R"(", "argument": )" + json::format_double(c.input) + "}"),
              c.expected)
        << c.op << " " << c.input;
  }
  EXPECT_EQ(
      value_of(R"({"type": "y_clamped_gradient", "from_y": 0, "to_y": 10, "from_value": 1, "to_value": 3})", 0, 5, 0),
      2.0);
  EXPECT_EQ(value_of(R"({"type": "clamp", "input": 7, "min": -1, "max": 2})"), 2.0);
}

TEST(DensityEval, ModArithmetic) {
  const struct {
    std::string_view function;
    double expected;
  } cases[] = {
      {R"({"type": "moredfs:round", "argument": -0.3})", -0.0},
      {R"({"type": "moredfs:round", "argument": 2.5})", 3.0},
      {R"({"type": "moredfs:round", "argument": -2.5})", -2.0},
      {R"({"type": "moredfs:signum", "argument": -7})", -1.0},
      {R"({"type": "moredfs:negate", "argument": 2})", -2.0},
      {R"({"type": "moredfs:reciprocal", "denominator": 4})", 0.25},
      {R"({"type": "moredfs:floor_div", "numerator": -7, "denominator": 2})", -4.0},
      {R"({"type": "moredfs:mod", "numerator": -7, "denominator": 2})", -1.0},
      {R"({"type": "moredfs:floor_mod", "numerator": -7, "denominator": 2})", 1.0},
      {R"({"type": "moredfs:ieee_rem", "numerator": 7, "denominator": 2})", -1.0},
      {R"({"type": "moredfs:subtract", "argument1": 7, "argument2": 2})", 5.0},
      {R"({"type": "moredfs:distance", "points1": [3, 0], "points2": [0, 4]})", 5.0},
      {R"({"type": "moredfs:distance", "distance_metric": {"type": "manhattan"}, "points1": [3, 0], "points2": [0, 4]})",
       7.0},
      {R"({"type": "moredfs:distance", "distance_metric": {"type": "chebyshev"}, "points1": [3, 0], "points2": [0, 4]})",
       4.0},
      {R"({"type": "moredfs:distance", "distance_metric": {"type": "chebyshev"}, "points1": [1, 2], "points2": [1, 2]})",
       0.0},
      {R"({"type": "moredfs:distance"})", -0.0},
      {R"({"type": "moredfs:dot_product", "points1": [1, 2, 3], "points2": [4, 5]})", 14.0},
      {R"({"type": "moredfs:or_else", "argument": {"type": "moredfs:sqrt", "argument": -1}, "fallback": 6})", 6.0},
      {R"({"type": "moredfs:x_clamped_gradient", "from_x": 0, "to_x": 10, "from_value": 0, "to_value": 1})", 0.5},
      {R"({"type": "moredfs:shift", "argument": {"type": "moredfs:x"}, "shift_x": 3})", 8.0},
  };
  for (const auto& c : cases) EXPECT_TRUE(same_bits(value_of(c.function, 5, 0, 0), c.expected)) << c.function;
}

// A spline over the x coordinate (kept in single precision, as the game).
double spline_at(std::string_view points, double x) {
  return value_of(
      R"({"type": "spline", "spline": {"coordinate": {"type": "moredfs:x"}, "points": )" + std::string(points) + "}}",
      x);
}

TEST(DensityEval, SplineEdges) {
  EXPECT_EQ(value_of(R"({"type": "spline", "spline": 0.1})"), 0.10000000149011612);
  const std::string one = R"([{"location": 1, "value": 2, "derivative": 0.5}])";
  EXPECT_EQ(spline_at(one, -3), 0.0);
  EXPECT_EQ(spline_at(one, 5), 4.0);
  const std::string two = R"([{"location": 0, "value": 0, "derivative": 0}, {"location": 1, "value": 1,
      "derivative": 3}])";
  EXPECT_EQ(spline_at(two, 0), 0.0);  // equal to a location: interpolates from it
  EXPECT_EQ(spline_at(two, 1), 1.0);  // equal to the last: extrapolates
  EXPECT_EQ(spline_at(two, 2), 4.0);  // 1 + 3 * (2 - 1)
  EXPECT_TRUE(std::isnan(spline_at(two, kNaN)));
  // Derivative zero keeps the end value even for an infinite coordinate.
  const std::string flat_end = R"([{"location": 0, "value": 0.1, "derivative": 0}])";
  EXPECT_EQ(spline_at(flat_end, std::numeric_limits<double>::infinity()), static_cast<double>(0.1f));
  // Hermite midpoint: with zero derivatives, halfway is halfway.
  EXPECT_EQ(spline_at(two.substr(0, two.find("3")) + "0}]", 0.5), 0.5);
  // Out-of-order locations are searched as given: 1.5 is not below the
  // second location, so the search ends past it and extends from there.
  EXPECT_EQ(spline_at(R"([{"location": 2, "value": 7, "derivative": 0}, {"location": 1, "value": 9,
      "derivative": 0}])",
                      1.5),
            9.0);
}

TEST(DensityEval, YIndependentPartsGiveTheSameValuesWhenReusedAcrossAColumn) {
  // A 2D noise under a y-dependent sum: after a visit at another y, the
  // value equals that of a program that never saw the column.
  const std::string function = R"({"type": "add", "argument1": {"type": "moredfs:y"},
      "argument2": {"type": "noise", "noise": "test", "xz_scale": 3, "y_scale": 0}})";
  auto warmed = compile(function);
  for (double y : {5.0, -64.0, 0.5}) warmed.at(12.5, y, -7.25);
  auto fresh = compile(function);
  for (double y : {300.0, -0.0, 17.0}) {
    EXPECT_TRUE(same_bits(warmed.at(12.5, y, -7.25), fresh.at(12.5, y, -7.25))) << y;
    auto once = compile(function);
    EXPECT_TRUE(same_bits(fresh.at(12.5, y, -7.25), once.at(12.5, y, -7.25))) << y;
  }
}

TEST(DensityEval, CornerMemoStaysBoundedAcrossTiles) {
  const auto data = testing::load_vanilla_worldgen("1_21_1");
  auto registry = load_density_registry(data.density_functions, data.noises, false);
  auto settings = parse_noise_settings(data.noise_settings.at("minecraft:overworld"), false);
  ASSERT_TRUE(registry && settings);
  auto worker = compile_noise_router(*settings, 99, *registry);
  ASSERT_TRUE(worker.has_value());
  const DensityNodeId final_density = worker->router_node(RouterSlot::final_density);
  DensityScratch scratch;
  DensityScratch fresh_scratch;
  const double probe = density_compute(worker->program, scratch, final_density, 1.0, 40.0, 2.0);
  // Sixty-four tiles of 16 x 16 columns, four heights each: far more corners
  // than any memo keeps.
  for (int tile = 0; tile < 64; ++tile) {
    for (int column = 0; column < 256; ++column) {
      const double x = tile * 16 + column % 16 + 1000.0, z = column / 16 * 1.0;
      for (double y : {-30.0, 10.0, 70.0, 130.0})
        density_compute(worker->program, scratch, final_density, x, y + 0.5, z);
    }
  }
  std::size_t held = 0;
  for (const CornerMemo& memo : scratch.corner_memos) {
    EXPECT_LE(MemoProbe::held(memo), CornerMemo::kSlotCount);
    held += MemoProbe::held(memo);
  }
  EXPECT_GT(held, 0u);
  // The same bits as before, and as a program that never sampled.
  EXPECT_TRUE(same_bits(density_compute(worker->program, scratch, final_density, 1.0, 40.0, 2.0), probe));
  auto fresh = compile_noise_router(*settings, 99, *registry);
  EXPECT_TRUE(same_bits(router_value(*fresh, fresh_scratch, RouterSlot::final_density, 1.0, 40.0, 2.0), probe));
  EXPECT_TRUE(same_bits(router_value(*fresh, fresh_scratch, RouterSlot::final_density, 1010.5, 70.5, 3.0),
                        density_compute(worker->program, scratch, final_density, 1010.5, 70.5, 3.0)));
}

}  // namespace
}  // namespace vrl::wg
