// The noise chunk's plan against the node evaluator: the same bits at every
// step of a walk over cells, and the same cache and memo state after it, so
// that later values cannot part either.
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

using Position = std::array<double, 3>;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

testing::CompiledFunction compile(std::string_view function, std::string_view functions = "{}") {
  return testing::compile_function(function, functions, testing::kTestNoises, NoiseSettings{}, 0, true);
}

// Inside one cell (4 x 8 x 4 blocks here), down a column, across cell edges
// in every direction, at negative and fractional coordinates, back to a
// column seen before (the caches then hold it) and far away.
std::vector<Position> walk() {
  std::vector<Position> steps = {{1, 5, 2},
                                 {1, 5, 2},
                                 {3, 7, 1},
                                 {0, 0, 0},
                                 {4, 8, 4},
                                 {1, 90, 2},
                                 {1, 6, 2},
                                 {1, 4, 2},
                                 {-1, 5, 2},
                                 {-4, -8, -4},
                                 {-5, -9, -7},
                                 {2.5, 3.25, -0.5},
                                 {8, 16, 12},
                                 {7, 15, 11},
                                 {1, 5, 3},
                                 {1, 5, 2},
                                 {-1000, 40, 2000},
                                 {-1001, 41, 2003},
                                 {1e6 + 3, -60, -1e6 - 1}};
  for (int y = 40; y >= -12; y -= 3) steps.push_back({5, static_cast<double>(y), -6});
  return steps;
}

// Both programs walk the same steps, one through its plan and one through
// the node evaluator; every value and the scratches' caches after the walk
// must agree.
void expect_plan_matches_nodes(testing::CompiledFunction& plan, testing::CompiledFunction& nodes,
                               const std::string& name) {
  for (const Position& p : walk()) {
    const double expected =
        density_compute_by_nodes(nodes.context->program, nodes.scratch, nodes.node, p[0], p[1], p[2]);
    const double actual = density_compute(plan.context->program, plan.scratch, plan.node, p[0], p[1], p[2]);
    EXPECT_TRUE(same_bits(actual, expected))
        << name << " at (" << p[0] << ", " << p[1] << ", " << p[2] << "): " << actual << " instead of " << expected;
  }
  const DensityScratch& a = plan.scratch;
  const DensityScratch& b = nodes.scratch;
  ASSERT_EQ(a.cells_2d.size(), b.cells_2d.size());
  for (std::size_t i = 0; i < a.cells_2d.size(); ++i) {
    EXPECT_TRUE(a.cells_2d[i].valid == b.cells_2d[i].valid && same_bits(a.cells_2d[i].x, b.cells_2d[i].x) &&
                same_bits(a.cells_2d[i].z, b.cells_2d[i].z) && same_bits(a.cells_2d[i].value, b.cells_2d[i].value))
        << name << ": cache_2d cell " << i;
  }
  for (std::size_t i = 0; i < a.cells_once.size(); ++i) {
    EXPECT_TRUE(a.cells_once[i].valid == b.cells_once[i].valid && same_bits(a.cells_once[i].y, b.cells_once[i].y) &&
                same_bits(a.cells_once[i].value, b.cells_once[i].value))
        << name << ": cache_once cell " << i;
  }
  for (std::size_t i = 0; i < a.flat_cells.size(); ++i) {
    for (std::size_t c = 0; c < 4; ++c) {
      const FlatCacheCell::Column& u = a.flat_cells[i].columns[c];
      const FlatCacheCell::Column& v = b.flat_cells[i].columns[c];
      EXPECT_TRUE(u.valid == v.valid && u.quart_x == v.quart_x && u.quart_z == v.quart_z && same_bits(u.value, v.value))
          << name << ": flat cache " << i << " column " << c;
    }
  }
  // The plan computed exactly the corners the evaluator computed: every
  // other corner came from the memo in both.
  for (std::size_t i = 0; i < a.corner_memos.size(); ++i) {
    EXPECT_EQ(a.corner_memos[i].stored(), b.corner_memos[i].stored()) << name << ": corners of interpolated " << i;
  }
}

TEST(DensityChunkPlan, GivesTheNodeEvaluatorsBitsAndCacheStates) {
  const std::string noise_2d = R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 1, "y_scale": 0})";
  const std::string noise_3d = R"({"type": "noise", "noise": "minecraft:test", "xz_scale": 0.7, "y_scale": 1.3})";
  const std::string nan = R"({"type": "moredfs:sqrt", "argument": {"type": "moredfs:y"}})";
  // "n" is a shared pure node (a memo, a block of its own); "c" a cache_2d
  // that remembers its column's first y, named twice; "f" a flat cache of
  // a 2D function, "i" an interpolated 3D noise.
  const std::string shared = R"({"n": )" + noise_3d + R"(, "c": {"type": "cache_2d", "argument": {"type": "add",
      "argument1": {"type": "moredfs:y"}, "argument2": )" +
                             noise_2d + R"(}}, "f": {"type": "flat_cache",
      "argument": {"type": "add", "argument1": )" +
                             noise_2d + R"(, "argument2": {"type": "moredfs:x"}}},
      "i": {"type": "interpolated", "argument": {"type": "add", "argument1": "n", "argument2": "f"}}})";
  const std::vector<std::pair<std::string, std::string>> functions = {
      // Interpolation over a cache_2d in the corners: the corners' columns
      // meet the cache in turn.
      {R"({"type": "interpolated", "argument": {"type": "mul", "argument1": "c", "argument2": "n"}})", shared},
      // The same cache before, inside and after an interpolation.
      {R"({"type": "add", "argument1": "c", "argument2": {"type": "add", "argument1": {"type": "interpolated",
           "argument": {"type": "add", "argument1": "c", "argument2": {"type": "moredfs:z"}}}, "argument2": "c"}})",
       shared},
      // Nested interpolation, a flat cache inside and outside.
      {R"({"type": "add", "argument1": "f", "argument2": {"type": "interpolated", "argument": {"type": "mul",
           "argument1": "i", "argument2": {"type": "cache_once", "argument": "f"}}}})",
       shared},
      // Short cuts over the caches: a min whose bound settles it (the
      // cache_2d then goes unasked), a mul by a zero, a range choice, an
      // or_else over NaN.
      {R"({"type": "min", "argument1": {"type": "add", "argument1": -1.5, "argument2": {"type": "y_clamped_gradient",
           "from_y": 0, "to_y": 64, "from_value": 0, "to_value": 4}}, "argument2": {"type": "clamp", "input": "c",
           "min": -0.5, "max": 0.5}})",
       shared},
      {R"({"type": "add", "argument1": {"type": "mul", "argument1": {"type": "y_clamped_gradient", "from_y": 0,
           "to_y": 64, "from_value": 0, "to_value": 1}, "argument2": "c"}, "argument2": {"type": "range_choice",
           "input": "i", "min_inclusive": -0.1, "max_exclusive": 2, "when_in_range": "c", "when_out_of_range":
           {"type": "square", "argument": "n"}}})",
       shared},
      {R"({"type": "moredfs:or_else", "argument": )" + nan + R"(, "fallback": {"type": "add", "argument1": "c",
           "argument2": "i"}})",
       shared},
      // A spline over a flat-cached and a cached coordinate.
      {R"({"type": "spline", "spline": {"coordinate": "f", "points": [
           {"location": -0.5, "derivative": 0.5, "value": {"coordinate": "c", "points": [
               {"location": -10, "derivative": 0, "value": -1}, {"location": 60, "derivative": 1, "value": 1}]}},
           {"location": 3, "derivative": -1, "value": 0.25}]}})",
       shared},
      // A top-surface walk over interpolated corners, and a moved position
      // (handed to the node evaluator) over the caches.
      {R"({"type": "find_top_surface", "density": {"type": "add", "argument1": "i", "argument2": {"type":
           "y_clamped_gradient", "from_y": -32, "to_y": 32, "from_value": 1, "to_value": -1}},
           "upper_bound": "c", "cell_height": 4, "lower_bound": -40})",
       shared},
      {R"({"type": "add", "argument1": "c", "argument2": {"type": "moredfs:shift", "argument": {"type": "add",
           "argument1": "c", "argument2": "i"}, "shift_x": 3, "shift_y": "n", "shift_z": -2}})",
       shared},
  };
  for (const auto& [function, registry] : functions) {
    auto plan = compile(function, registry);
    auto nodes = compile(function, registry);
    ASSERT_GE(plan.context->program.chunk_plan.block[plan.node], 0) << function;
    expect_plan_matches_nodes(plan, nodes, function);
  }
}

// Every router entry of every noise setting of several versions, in cells
// and down columns; density_positive answers as the evaluator's value.
TEST(DensityChunkPlan, GivesTheNodeEvaluatorsBitsForEveryVanillaRouterEntry) {
  for (const std::string version : {"1_19", "1_20_4", "1_21_1", "1_21_5", "1_21_11"}) {
    if (!std::filesystem::exists(testing::vanilla_worldgen_dir(version))) continue;
    const auto vanilla = testing::load_vanilla_worldgen(version);
    auto registry = load_density_registry(vanilla.density_functions, vanilla.noises, false);
    ASSERT_TRUE(registry.has_value()) << version << ": " << registry.error();
    for (const auto& [id, settings_json] : vanilla.noise_settings) {
      auto settings = parse_noise_settings(settings_json, false);
      ASSERT_TRUE(settings.has_value()) << version << " " << id;
      auto plan = compile_noise_router(*settings, 1234567, *registry);
      auto nodes = compile_noise_router(*settings, 1234567, *registry);
      ASSERT_TRUE(plan.has_value() && nodes.has_value()) << version << " " << id;
      DensityScratch plan_scratch;
      DensityScratch nodes_scratch;
      std::mt19937_64 random(20261215);
      std::uniform_int_distribution<int> horizontal(-3000000, 3000000);
      std::uniform_int_distribution<int> vertical(settings->min_y, settings->min_y + settings->height);
      std::vector<Position> positions;
      for (int i = 0; i < 12; ++i) {
        // A random block, its neighbours across cell edges, a short column.
        const double x = horizontal(random), y = vertical(random),
                     z = i < 4 ? -horizontal(random) % 200 : horizontal(random);
        for (const Position& d :
             {Position{0, 0, 0}, Position{1, 0, 0}, Position{0, 1, 0}, Position{0, 0, 1}, Position{-3, -5, -2},
              Position{0.5, 0.25, 0.75}, Position{0, -9, 0}, Position{0, -17, 0}}) {
          positions.push_back({x + d[0], y + d[1], z + d[2]});
        }
      }
      std::size_t different = 0;
      for (const Position& p : positions) {
        for (std::size_t slot = 0; slot < kRouterSlotCount; ++slot) {
          const auto s = static_cast<RouterSlot>(slot);
          const double expected =
              density_compute_by_nodes(nodes->program, nodes_scratch, nodes->router_node(s), p[0], p[1], p[2]);
          const double actual = router_value(*plan, plan_scratch, s, p[0], p[1], p[2]);
          if (!same_bits(actual, expected) && ++different <= 10) {
            ADD_FAILURE() << version << " " << id << " " << router_slot_key(s) << " at (" << p[0] << ", " << p[1]
                          << ", " << p[2] << "): " << actual << " instead of " << expected;
          }
        }
        const DensityNodeId final_density = plan->router_node(RouterSlot::final_density);
        const double value =
            density_compute_by_nodes(nodes->program, nodes_scratch, final_density, p[0], p[1] + 2, p[2]);
        EXPECT_EQ(density_positive(plan->program, plan_scratch, final_density, p[0], p[1] + 2, p[2]), value > 0.0)
            << version << " " << id << " at (" << p[0] << ", " << p[1] + 2 << ", " << p[2] << ")";
      }
      EXPECT_EQ(different, 0u) << version << " " << id;
    }
  }
}

// A corner the memo answers is the corner a fresh scratch computes: a memo
// hit returns what a recompute would, so evaluation order cannot show.
TEST(DensityChunkPlan, CornerMemoHitsEqualRecomputation) {
  const auto vanilla = testing::load_vanilla_worldgen("1_21_1");
  auto registry = load_density_registry(vanilla.density_functions, vanilla.noises, false);
  ASSERT_TRUE(registry.has_value());
  auto settings = parse_noise_settings(vanilla.noise_settings.at("minecraft:overworld"), false);
  ASSERT_TRUE(settings.has_value());
  auto context = compile_noise_router(*settings, 1234567, *registry);
  ASSERT_TRUE(context.has_value());
  DensityScratch warm;
  std::uint64_t computed_before = 0;
  for (double y = 60; y >= 20; y -= 1) {
    for (double x = -6; x <= 6; x += 3) (void)router_value(*context, warm, RouterSlot::final_density, x, y, 5);
  }
  for (const CornerMemo& memo : warm.corner_memos) computed_before += memo.stored();
  // The same cells again: their corners all come from the memos.
  for (double y = 21; y <= 59; y += 7) {
    for (double x = -5; x <= 5; x += 5) {
      const double held = router_value(*context, warm, RouterSlot::final_density, x, y, 5);
      DensityScratch fresh;
      const double recomputed = router_value(*context, fresh, RouterSlot::final_density, x, y, 5);
      EXPECT_TRUE(same_bits(held, recomputed)) << "at (" << x << ", " << y << ", 5)";
    }
  }
  std::uint64_t computed_after = 0;
  for (const CornerMemo& memo : warm.corner_memos) computed_after += memo.stored();
  EXPECT_EQ(computed_after, computed_before);
}

}  // namespace
}  // namespace vrl::wg
