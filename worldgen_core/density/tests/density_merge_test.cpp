// Functions compiled in separate passes (the router, then a stack's own
// surface and terrain functions) share the work of identical pure parts,
// and nothing whose value could differ between the copies is shared.
#include <gtest/gtest.h>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/tests/density_test_support.h"

namespace vrl::wg {
namespace {

using testing::json_of;

struct TwoPasses {
  DensityRegistry registry;
  std::unique_ptr<DensityCompileContext> context;
  DensityScratch scratch;
  DensityNodeId first = 0;
  DensityNodeId second = 0;

  double first_at(double x, double y, double z) { return density_compute(context->program, scratch, first, x, y, z); }
  double second_at(double x, double y, double z) { return density_compute(context->program, scratch, second, x, y, z); }
};

// Compiles the registry function `id` twice, each time in a fresh pass, as
// compile_stack_density_function does for a stack's functions.
TwoPasses compile_twice(std::string_view functions, std::string_view id) {
  TwoPasses passes;
  auto registry = load_density_registry(json_of(functions), json_of(testing::kTestNoises), false);
  if (!registry) throw std::runtime_error(registry.error());
  passes.registry = std::move(*registry);
  passes.context = std::make_unique<DensityCompileContext>(make_density_compile_context(NoiseSettings{}, 7));
  auto first = compile_stack_density_function(id, *passes.context, passes.registry);
  auto second = compile_stack_density_function(id, *passes.context, passes.registry);
  if (!first || !*first || !second || !*second) throw std::runtime_error("compilation failed");
  passes.first = **first;
  passes.second = **second;
  return passes;
}

TEST(DensityMerge, PureCopiesBecomeOneNodeAndGiveTheSameValues) {
  // A noise behind a flat cache and a cache_2d that only a flat cache reads:
  // both pure, as the vanilla climate functions are.
  const auto functions = R"({
    "test:hills": {"type": "minecraft:flat_cache", "argument": {"type": "minecraft:cache_2d", "argument":
      {"type": "minecraft:add", "argument1": {"type": "minecraft:noise", "noise": "minecraft:test",
       "xz_scale": 1.0, "y_scale": 0.0}, "argument2": {"type": "minecraft:y_clamped_gradient",
       "from_y": 0, "to_y": 64, "from_value": 1.0, "to_value": -1.0}}}}})";
  TwoPasses passes = compile_twice(functions, "test:hills");
  EXPECT_NE(passes.first, passes.second);
  const double a = passes.first_at(13.0, 40.0, -7.0);
  EXPECT_EQ(canonical_node(passes.context->program, passes.first),
            canonical_node(passes.context->program, passes.second));
  EXPECT_EQ(a, passes.second_at(13.0, 40.0, -7.0));
}

TEST(DensityMerge, ACacheThatKeepsTheFirstHeightOfAColumnIsNotShared) {
  // A cache_2d over a y-dependent argument, not behind a flat cache: each
  // copy keeps the value of the first height it was asked for.
  const auto functions = R"({
    "test:first_height": {"type": "minecraft:cache_2d", "argument": {"type": "minecraft:y_clamped_gradient",
      "from_y": 0, "to_y": 64, "from_value": 0.0, "to_value": 1.0}}})";
  TwoPasses passes = compile_twice(functions, "test:first_height");
  EXPECT_EQ(passes.first_at(4.0, 16.0, 4.0), 0.25);
  // Merged with the first copy, the second would answer 0.25 from its cache.
  EXPECT_EQ(passes.second_at(4.0, 48.0, 4.0), 0.75);
  EXPECT_NE(canonical_node(passes.context->program, passes.first),
            canonical_node(passes.context->program, passes.second));
}

TEST(DensityMerge, SplinesMergeOnlyWithTheSameShape) {
  const auto spline = [](double last_value) {
    return R"({"type": "minecraft:spline", "spline": {"coordinate": {"type": "minecraft:noise",
      "noise": "minecraft:test", "xz_scale": 1.0, "y_scale": 0.0}, "points": [
      {"location": -1.0, "derivative": 0.0, "value": 0.5},
      {"location": 1.0, "derivative": 0.0, "value": )" +
           std::to_string(last_value) + "}]}}";
  };
  const std::string functions =
      R"({"test:a": )" + spline(2.0) + R"(, "test:b": )" + spline(2.0) + R"(, "test:c": )" + spline(3.0) + "}";
  auto registry = load_density_registry(json_of(functions), json_of(testing::kTestNoises), false);
  ASSERT_TRUE(registry);
  auto context = make_density_compile_context(NoiseSettings{}, 7);
  DensityNodeId roots[3];
  const char* ids[3] = {"test:a", "test:b", "test:c"};
  for (int i = 0; i < 3; ++i) {
    auto root = compile_stack_density_function(ids[i], context, *registry);
    ASSERT_TRUE(root && *root);
    roots[i] = **root;
  }
  DensityScratch scratch;
  const double c = density_compute(context.program, scratch, roots[2], 100.0, 0.0, 37.0);
  const DensityProgram& program = context.program;
  EXPECT_EQ(canonical_node(program, roots[0]), canonical_node(program, roots[1]));
  EXPECT_NE(canonical_node(program, roots[0]), canonical_node(program, roots[2]));
  EXPECT_NE(density_compute(context.program, scratch, roots[0], 100.0, 0.0, 37.0), c);
}

}  // namespace
}  // namespace vrl::wg
