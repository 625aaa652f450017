// Column bounds hold every value the evaluator gives in their span: on small
// functions of each rule and on every router entry of the vanilla
// dimensions; and they are tight where the surface search relies on them.
#include "worldgen_core/density/density_bounds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/density/tests/density_test_support.h"
#include "worldgen_core/density/tests/vanilla_worldgen.h"

namespace vrl::wg {
namespace {

// A height range with both ends included. The tables below also use it for an expected lowest and
// highest value.
struct Span {
  double lo, hi;
};

// Every whole height of the span and a few between.
std::vector<double> heights_of(Span span) {
  std::vector<double> heights;
  // Steps of one from lo can miss the upper end: 0 to 9.5 stops at 9. That is why hi is added
  // separately below.
  for (double y = span.lo; y <= span.hi; y += 1.0) heights.push_back(y);
  heights.push_back(span.lo + 0.5);
  // The extra heights assume a span at least half a block long; in a shorter one they would fall
  // outside it and test values the bounds never promised.
  heights.push_back(span.hi - 0.25);
  heights.push_back(span.hi);
  return heights;
}

// Fails the test for every value outside the bounds, or positive where the
// span was said never to be; tells whether the bounds were bounded at all.
bool check_span(const DensityProgram& program, DensityScratch& scratch, DensityNodeId node, double x, double z,
                Span span, const std::string& what, NoiseBounds noise_bounds = NoiseBounds::loose) {
  // Only the answer false is a claim that samples can refute. True merely says that a positive
  // value could not be ruled out, so it is not checked here.
  if (!column_may_be_positive(program, scratch, node, x, z, span.lo, span.hi, noise_bounds)) {
    for (double y : heights_of(span)) {
      EXPECT_FALSE(density_compute(program, scratch, node, x, y, z) > 0.0)
          << what << " at " << x << ", " << y << ", " << z;
    }
  }
  // The bounds and the samples share one scratch, so a value that a cache node keeps for this
  // column must lie within the bounds as well.
  const DensityInterval bounds = column_bounds(program, scratch, node, x, z, span.lo, span.hi, noise_bounds);
  // Being unbounded is no failure at this point. The caller decides whether the function should
  // have had bounds.
  if (!bounds.bounded()) return false;
  EXPECT_LE(bounds.lo, bounds.hi) << what;
  for (double y : heights_of(span)) {
    const double v = density_compute(program, scratch, node, x, y, z);
    // Both comparisons are false for NaN, so a NaN sample fails the test instead of slipping
    // through.
    EXPECT_TRUE(v >= bounds.lo && v <= bounds.hi) << what << " at " << x << ", " << y << ", " << z << ": " << v
                                                  << " not in [" << bounds.lo << ", " << bounds.hi << "]";
  }
  return true;
}

// Pairs of x and z: the origin, whole and fractional positions, negative ones and one far out. The
// exact comparisons in the next test run only where x is 0, which is the first pair.
constexpr double kPositions[][2] = {{0.0, 0.0}, {4.0, -8.0}, {3.0, 5.5}, {-1234.0, 877.0}, {100001.25, -7.0}};

// Each case states whether its function has bounds over the span, and that must match in both
// directions: an unexpected bound fails just as a lost one does. Cases with known limits also
// compare them, so bounds that hold but are needlessly wide are caught.
TEST(ColumnBounds, EachRuleHoldsAndIsAsTightAsItShouldBe) {
  // The value is y / 100, held to 0 and 1 outside the range, so heights 25 to 50 give exactly 0.25
  // to 0.5.
  const char* kYGradient = R"({"type": "y_clamped_gradient", "from_y": 0, "to_y": 100, "from_value": 0,
                               "to_value": 1})";
  // A spline over a height-dependent coordinate is expected to have no bounds over a span. It
  // therefore also serves as the unbounded operand in the mul case, where the first factor is
  // already 0 from height 10 upwards.
  const char* kYSpline = R"({"type": "spline", "spline": {"coordinate": {"type": "y_clamped_gradient", "from_y": 0,
      "to_y": 100, "from_value": 0, "to_value": 1}, "points": [{"location": 0, "value": 0, "derivative": 5},
      {"location": 1, "value": 1, "derivative": 0}]}})";
  const std::string kNoise3d = R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 1})";
  const struct {
    std::string function;
    Span span;
    bool bounded;
    // Left empty where the limits depend on the noise; such cases only check that the samples lie
    // inside.
    std::optional<Span> exactly = std::nullopt;  // the bounds themselves, when known
  } cases[] = {
      {kYGradient, {25, 50}, true, Span{0.25, 0.5}},
      {kYGradient, {-20, 130}, true, Span{0.0, 1.0}},
      {R"({"type": "y_clamped_gradient", "from_y": 10, "to_y": 10, "from_value": 0, "to_value": 1})", {0, 20}, false},
      {R"({"type": "add", "argument1": 2, "argument2": )" + std::string(kYGradient) + "}",
       {0, 100},
       true,
       Span{2.0, 3.0}},
      // A first operand of zero is the value even beside an unbounded one.
      {R"({"type": "mul", "argument1": {"type": "y_clamped_gradient", "from_y": 0, "to_y": 10, "from_value": 1,
          "to_value": 0}, "argument2": )" +
           std::string(kYSpline) + "}",
       {10, 60},
       true,
       Span{0.0, 0.0}},
      {R"({"type": "mul", "argument1": -3, "argument2": )" + std::string(kYGradient) + "}",
       {0, 50},
       true,
       Span{-1.5, 0.0}},
      {kYSpline, {0, 50}, false},
      {R"({"type": "cache_2d", "argument": {"type": "y_clamped_gradient", "from_y": 0, "to_y": 100,
          "from_value": 0, "to_value": 1}})",
       {40, 50},
       true,
       Span{0.0, 1.0}},  // whichever height the column saw first
      {R"({"type": "cache_2d", "argument": {"type": "moredfs:y"}})", {40, 50}, false},
      {R"({"type": "squeeze", "argument": {"type": "mul", "argument1": 3, "argument2": )" + kNoise3d + "}}",
       {-20, 40},
       true},
      {R"({"type": "range_choice", "input": )" + std::string(kYGradient) +
           R"(, "min_inclusive": 0.5, "max_exclusive": 2, "when_in_range": 7, "when_out_of_range": -7})",
       {60, 90},
       true,
       Span{7.0, 7.0}},
      {R"({"type": "range_choice", "input": )" + std::string(kYGradient) +
           R"(, "min_inclusive": 0.5, "max_exclusive": 2, "when_in_range": 7, "when_out_of_range": -7})",
       {40, 60},
       true,
       Span{-7.0, 7.0}},
      {R"({"type": "clamp", "input": {"type": "moredfs:y"}, "min": -1, "max": 30})", {20, 60}, true, Span{20, 30}},
      {R"({"type": "quarter_negative", "argument": {"type": "moredfs:y"}})", {-40, 8}, true, Span{-10, 8}},
      {R"({"type": "square", "argument": {"type": "moredfs:y"}})", {-3, 2}, true, Span{0, 9}},
      {R"({"type": "cube", "argument": {"type": "moredfs:y"}})", {-3, 2}, true, Span{-27, 8}},
      {R"({"type": "abs", "argument": )" + kNoise3d + "}", {0, 30}, true},
      {R"({"type": "invert", "argument": {"type": "moredfs:y"}})", {-3, 2}, false},
      {R"({"type": "invert", "argument": {"type": "moredfs:y"}})", {2, 4}, true, Span{0.25, 0.5}},
      {R"({"type": "min", "argument1": )" + kNoise3d + R"(, "argument2": {"type": "moredfs:y"}})", {-3, 2}, true},
      {R"({"type": "max", "argument1": )" + kNoise3d + R"(, "argument2": {"type": "moredfs:y"}})", {-3, 2}, true},
      {R"({"type": "interpolated", "argument": )" + kNoise3d + "}", {-20, 40}, true},
      {R"({"type": "interpolated", "argument": {"type": "moredfs:y"}})", {3, 13}, true, Span{0, 16}},
      {R"({"type": "shifted_noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 0.5, "shift_x": 3,
          "shift_y": {"type": "moredfs:y"}, "shift_z": 0})",
       {0, 60},
       true},
      {R"({"type": "weird_scaled_sampler", "noise": "minecraft:test", "rarity_value_mapper": "type_1",
          "input": {"type": "moredfs:y"}})",
       {0, 60},
       true},
      {R"({"type": "old_blended_noise", "xz_scale": 0.25, "y_scale": 0.125, "xz_factor": 80, "y_factor": 160,
          "smear_scale_multiplier": 8})",
       {-64, 320},
       true},
      {R"({"type": "end_islands"})", {0, 100}, true},
  };
  // The vertical cell size fixes the interpolated cases. With cells 4 blocks high, heights 3 to 13
  // touch the corner levels 0, 4, 8, 12 and 16, so interpolating y itself is expected to give
  // bounds of 0 to 16.
  NoiseSettings settings;
  settings.size_horizontal = 2;  // cells of 8 by 4 blocks
  settings.size_vertical = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // Compiled anew for each case, scratch included, so nothing cached for one function reaches
    // the next.
    auto f = testing::compile_function(c.function, "{}", testing::kTestNoises, settings, 0, true);
    for (const auto& p : kPositions) {
      EXPECT_EQ(check_span(f.context->program, f.scratch, f.node, p[0], p[1], c.span, c.function), c.bounded);
      // The functions with exact limits depend on height alone, so comparing them in one column is
      // enough.
      if (!c.exactly || p[0] != 0.0) continue;
      const DensityInterval b = column_bounds(f.context->program, f.scratch, f.node, p[0], p[1], c.span.lo, c.span.hi);
      // Lerps and the squeeze widen by a relative 1e-12 at most.
      EXPECT_NEAR(b.lo, c.exactly->lo, 1e-10);
      EXPECT_NEAR(b.hi, c.exactly->hi, 1e-10);
    }
  }
}

// Only the first operand of a min can make it positive, and a lerp of
// corners at or below zero stays there: the sign test needs no more.
TEST(ColumnMayBePositive, AsksOnlyWhatCanMakeTheValuePositive) {
  // Runs from -1 at height 0 down to -2 at height 100 and is clamped outside, so it is at most -1
  // everywhere.
  const std::string kNegative = R"({"type": "y_clamped_gradient", "from_y": 0, "to_y": 100, "from_value": -1,
                                    "to_value": -2})";
  // This spline is 1 from height 1 upwards, so it is truly positive in most of the span. As the
  // second operand of the min it must not matter. With the operands swapped the min still never
  // exceeds -1, yet true is expected, because the spline is then the operand that is asked.
  const std::string kYSpline = R"({"type": "spline", "spline": {"coordinate": {"type": "moredfs:y"}, "points":
      [{"location": 0, "value": 0, "derivative": 5}, {"location": 1, "value": 1, "derivative": 0}]}})";
  // Shifts the noise by a constant. As the noise stays within 10 / 3, about 3.333, an offset of
  // -3.34 keeps the sum below zero and 3.34 keeps it above, while -3 leaves room for values up to
  // about 0.333.
  const auto below_noise = [](const char* offset) {
    return std::string(R"({"type": "add", "argument1": )") + offset +
           R"(, "argument2": {"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 1}})";
  };
  // The cases come largely in pairs that differ just enough to turn the answer. The range choice
  // is -1 throughout 0 to 9.5, but at height 10 the exclusive upper limit gives 1. In the last
  // two, the gradient at corner levels 0, 4 and 8 is 0, -1, -2 and then -2, -0.5, 1, so only the
  // second has a corner above zero.
  const struct {
    std::string function;
    Span span;
    bool may_be_positive;
  } cases[] = {
      {R"({"type": "min", "argument1": )" + kNegative + R"(, "argument2": )" + kYSpline + "}", {0, 50}, false},
      {R"({"type": "min", "argument1": )" + kYSpline + R"(, "argument2": )" + kNegative + "}", {0, 50}, true},
      // The single-octave test noise stays within 10 / 3.
      {R"({"type": "squeeze", "argument": {"type": "mul", "argument1": 0.64, "argument2": {"type": "interpolated",
          "argument": )" +
           below_noise("-3.34") + "}}}",
       {-20, 40},
       false},
      {R"({"type": "squeeze", "argument": {"type": "mul", "argument1": 0.64, "argument2": {"type": "interpolated",
          "argument": )" +
           below_noise("-3") + "}}}",
       {-20, 40},
       true},
      {R"({"type": "mul", "argument1": {"type": "y_clamped_gradient", "from_y": 0, "to_y": 10, "from_value": 0,
          "to_value": 1}, "argument2": )" +
           below_noise("-3.34") + "}",
       {-5, 40},
       false},
      {R"({"type": "max", "argument1": )" + kNegative + R"(, "argument2": {"type": "moredfs:y"}})", {-10, -1}, false},
      {R"({"type": "max", "argument1": )" + kNegative + R"(, "argument2": {"type": "moredfs:y"}})", {-10, 5}, true},
      {R"({"type": "range_choice", "input": {"type": "moredfs:y"}, "min_inclusive": 0, "max_exclusive": 10,
          "when_in_range": -1, "when_out_of_range": 1})",
       {0, 9.5},
       false},
      {R"({"type": "range_choice", "input": {"type": "moredfs:y"}, "min_inclusive": 0, "max_exclusive": 10,
          "when_in_range": -1, "when_out_of_range": 1})",
       {0, 10},
       true},
      // Three corner levels (cells 4 high): the top corner is ruled out by
      // its bound at that point, the lower ones by their values...
      {R"({"type": "interpolated", "argument": {"type": "min", "argument1": {"type": "y_clamped_gradient",
          "from_y": 0, "to_y": 8, "from_value": 0, "to_value": -2}, "argument2": )" +
           below_noise("3.34") + "}}",
       {1, 7},
       false},
      // ... and a top corner above zero is found so.
      {R"({"type": "interpolated", "argument": {"type": "min", "argument1": {"type": "y_clamped_gradient",
          "from_y": 0, "to_y": 8, "from_value": -2, "to_value": 1}, "argument2": )" +
           below_noise("3.34") + "}}",
       {1, 7},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    auto f = testing::compile_function(c.function, "{}", testing::kTestNoises, {}, 0, true);
    for (const auto& p : kPositions) {
      // The same answer is expected in each column, wherever the noise happens to stand there.
      EXPECT_EQ(column_may_be_positive(f.context->program, f.scratch, f.node, p[0], p[1], c.span.lo, c.span.hi),
                c.may_be_positive);
      // The result is ignored because some of these functions have no bounds. The call is made to
      // test every answer of false against real samples.
      check_span(f.context->program, f.scratch, f.node, p[0], p[1], c.span, c.function);
    }
  }
}

// At one height the bounds of a pure function are its value there, noises
// and y-dependent splines included.
TEST(ColumnBounds, AtOneHeightAreTheValue) {
  // Noises and a spline over y, for which a span gives loose bounds or none. With both ends at one
  // height the bounds must shrink to the value itself.
  const char* kFunctions[] = {
      R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 1})",
      R"({"type": "spline", "spline": {"coordinate": {"type": "moredfs:y"}, "points": [{"location": 0, "value": 0,
          "derivative": 5}, {"location": 1, "value": 1, "derivative": 0}]}})",
      R"({"type": "old_blended_noise", "xz_scale": 0.25, "y_scale": 0.125, "xz_factor": 80, "y_factor": 160,
          "smear_scale_multiplier": 8})",
      R"({"type": "add", "argument1": {"type": "moredfs:y"}, "argument2": {"type": "weird_scaled_sampler",
          "noise": "minecraft:test", "rarity_value_mapper": "type_2", "input": {"type": "moredfs:y"}}})",
  };
  for (const char* function : kFunctions) {
    SCOPED_TRACE(function);
    auto f = testing::compile_function(function, "{}", testing::kTestNoises, {}, 0, true);
    for (const auto& p : kPositions) {
      // One height below zero, one between whole blocks and one well above.
      for (const double y : {-13.0, 0.5, 71.0}) {
        const double v = density_compute(f.context->program, f.scratch, f.node, p[0], y, p[1]);
        const DensityInterval b = column_bounds(f.context->program, f.scratch, f.node, p[0], p[1], y, y);
        // Compared exactly, with no tolerance: at a single height the bounds may not carry the
        // small widening that the lerp and squeeze rules add over a span.
        EXPECT_EQ(b.lo, v) << p[0] << ", " << y << ", " << p[1];
        EXPECT_EQ(b.hi, v) << p[0] << ", " << y << ", " << p[1];
      }
    }
  }
}

// The old blended noise reaches far less than its compiled bound: its
// samples stay within 2 in magnitude.
TEST(ColumnBounds, OldBlendedNoiseBoundIsTwo) {
  auto f = testing::compile_function(R"({"type": "old_blended_noise", "xz_scale": 0.25, "y_scale": 0.125,
      "xz_factor": 80, "y_factor": 160, "smear_scale_multiplier": 8})");
  const DensityInterval b = column_bounds(f.context->program, f.scratch, f.node, 12.0, -40.0, -64.0, 320.0);
  ASSERT_TRUE(b.bounded());
  // The bound stored at compile time is far wider, so the limit near 2 checked below must come
  // from column_bounds and not from the compiled node.
  EXPECT_GT(f.upper(), 50.0);
  EXPECT_LT(b.hi, 2.0001);
  // The sixteen limit octaves have weights 1, 2, 4 and so on up to 32768, 65535 in total. Divided
  // by 512 and then by 128, that is 65535 / 65536 of a single octave's magnitude, so a magnitude
  // of 2 gives about 1.99997. The bound may not be lower than this, and the check above leaves a
  // little room for rounding.
  EXPECT_GE(b.hi, 2.0 * 65535.0 / 65536.0);
  EXPECT_EQ(b.lo, -b.hi);
}

// Keeps the registry together with the context compiled from it and the scratch for evaluating it.
// The context is empty until compile_vanilla fills it, so it may be dereferenced only on a router
// which that function returned.
struct VanillaRouter {
  DensityRegistry registry;
  std::optional<DensityCompileContext> context;
  DensityScratch scratch;
};

// Throws on failure because GoogleTest's ASSERT macros work only in functions returning void; the
// exception then fails the calling test. An unknown settings id throws too, from at().
VanillaRouter compile_vanilla(const testing::VanillaWorldgen& data, const std::string& settings_id, std::int64_t seed) {
  VanillaRouter router;
  auto registry = load_density_registry(data.density_functions, data.noises, false);
  if (!registry) throw std::runtime_error(registry.error());
  // Moved into place before the router is compiled, so that the context is built against the
  // registry it will be kept with.
  router.registry = std::move(*registry);
  auto settings = parse_noise_settings(data.noise_settings.at(settings_id), false);
  if (!settings) throw std::runtime_error(settings.error());
  auto context = compile_noise_router(*settings, seed, router.registry);
  if (!context) throw std::runtime_error(context.error());
  router.context = std::move(*context);
  return router;
}

// Spread-out columns: quart corners as the sampler reads them and block
// positions inside cells.
std::vector<std::array<double, 2>> columns(int count, std::uint64_t seed) {
  std::vector<std::array<double, 2>> out;
  std::uint64_t s = seed;
  const auto next = [&] {
    // A linear congruential step that relies on unsigned 64-bit wraparound, so a given seed yields
    // the same columns on every run and a failure can be repeated.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 31 bits, so the signed value is never negative and the remainder lies in 0
    // to 59999. The result is a whole number from -30000 to 29999.
    return static_cast<double>(static_cast<std::int64_t>(s >> 33) % 60000) - 30000.0;
  };
  for (int i = 0; i < count; ++i) {
    const double x = next(), z = next();
    // Even entries are multiples of 4, reaching out to 120000 blocks; odd ones sit half a block
    // off in x, so they never fall on a cell corner.
    out.push_back(i % 2 == 0 ? std::array<double, 2>{4.0 * x, 4.0 * z} : std::array<double, 2>{x + 0.5, z});
  }
  return out;
}

TEST(ColumnBounds, HoldForEveryVanillaRouterEntry) {
  const auto data = testing::load_vanilla_worldgen("1_21_1");
  // Slices 28 blocks high, from -64 at the bottom to 319 at the top, with gaps between them to
  // limit the work.
  const Span spans[] = {{-64, -36}, {-10, 18}, {40, 68}, {100, 128}, {180, 208}, {232, 260}, {291, 319}};
  for (const char* settings_id :
       {"minecraft:overworld", "minecraft:large_biomes", "minecraft:amplified", "minecraft:nether", "minecraft:end"}) {
    for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{-4172144997902289642}}) {
      SCOPED_TRACE(std::string(settings_id) + " seed " + std::to_string(seed));
      VanillaRouter router = compile_vanilla(data, settings_id, seed);
      const DensityProgram& program = router.context->program;
      for (std::size_t slot = 0; slot < kRouterSlotCount; ++slot) {
        const auto router_slot = static_cast<RouterSlot>(slot);
        const bool final_density = router_slot == RouterSlot::final_density;
        const DensityNodeId node = router.context->router_node(router_slot);
        int bounded = 0, asked = 0;
        // The final density gets far more columns because a share of bounded spans is required of
        // it below. Seeding by slot gives each entry its own set of columns.
        for (const auto& column : columns(final_density ? 200 : 12, slot + 1)) {
          for (const Span& span : spans) {
            // Both modes must hold every sample. The tight one may narrow the interval but never
            // cut off a value.
            for (const NoiseBounds noise_bounds : {NoiseBounds::loose, NoiseBounds::tight}) {
              ++asked;
              if (check_span(program, router.scratch, node, column[0], column[1], span,
                             std::string(router_slot_key(router_slot)), noise_bounds)) {
                ++bounded;
              }
            }
          }
        }
        // Pruning needs the final density bounded almost everywhere.
        if (final_density) {
          // With 200 columns, 7 spans and 2 modes, 2800 spans are asked, and more than 2520 must
          // have bounds. The other entries need only be right where they have bounds.
          EXPECT_GT(bounded, asked * 9 / 10);
        }
      }
    }
  }
}

// Above the top slide the overworld's final density is negative by
// construction; the bounds must see it, or the search saves nothing there.
TEST(ColumnBounds, OverworldAboveTheTopSlideIsNeverSolid) {
  const auto data = testing::load_vanilla_worldgen("1_21_1");
  VanillaRouter router = compile_vanilla(data, "minecraft:overworld", 0);
  const DensityNodeId node = router.context->router_node(RouterSlot::final_density);
  // The whole range from 256 to 319 is asked as one span, so a single interval has to settle it
  // without sampling any height.
  for (const auto& column : columns(100, 99)) {
    const DensityInterval b =
        column_bounds(router.context->program, router.scratch, node, column[0], column[1], 256.0, 319.0);
    // Stops the test here, since the upper end of an unbounded interval would say nothing about
    // the sign.
    ASSERT_TRUE(b.bounded());
    EXPECT_LT(b.hi, 0.0);
  }
}

}  // namespace
}  // namespace vrl::wg
