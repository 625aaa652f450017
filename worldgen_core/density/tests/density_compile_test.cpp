// Compilation: shared references, cycles, noise instantiation and bounds.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/tests/density_test_support.h"

namespace vrl::wg {
namespace {

using testing::compile_function;
using testing::json_of;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Gives back the text of the std::runtime_error that compile_function throws, so that tests can
// check the wording as well as the refusal. An exception of another type is not caught here and
// fails the calling test.
std::string compile_error(std::string_view function, std::string_view functions = "{}",
                          std::string_view noises = testing::kTestNoises) {
  try {
    compile_function(function, functions, noises);
  } catch (const std::runtime_error& error) {
    // The string return type matters: the message is copied before the exception object goes away
    // at the end of the handler, where a plain pointer to it would dangle.
    return error.what();
  }
  // ADD_FAILURE marks the test as failed and carries on. FAIL() and the ASSERT macros return
  // without a value, so they cannot be used in a function that returns a string.
  ADD_FAILURE() << "compiled: " << function;
  return "";
}

// The router text must parse, because the result is dereferenced without a check.
NoiseSettings settings_with_router(std::string_view router, bool legacy = false) {
  NoiseSettings settings;
  settings.router = *parse_noise_router(json_of(router), true);
  settings.legacy_random_source = legacy;
  return settings;
}

// One pass gives both router slots the same node id for one reference. The stack function is
// compiled later into the same context, in a pass of its own, so it gets a new node but finds the
// noise already there.
TEST(DensityCompile, ReferencesShareNodesWithinOnePass) {
  auto registry = load_density_registry(json_of(R"({"shared": {"type": "noise", "noise": "test"}})"),
                                        json_of(testing::kTestNoises), false);
  ASSERT_TRUE(registry.has_value());
  const NoiseSettings settings = settings_with_router(R"({"temperature": "shared", "vegetation": "shared"})");
  auto context = compile_noise_router(settings, 7, *registry);
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->router_node(RouterSlot::temperature), context->router_node(RouterSlot::vegetation));

  auto surface = compile_stack_density_function("shared", *context, *registry);
  ASSERT_TRUE(surface.has_value());
  // Two layers: the outer one tells whether compilation succeeded, the inner one whether there is
  // a function at all. Both must hold before the double dereference below.
  ASSERT_TRUE(surface->has_value());
  EXPECT_NE(**surface, context->router_node(RouterSlot::temperature));
  // A separate node, but the same noise instance and so the same values.
  EXPECT_EQ(context->program.normal_noises.size(), 1u);
  DensityScratch scratch;
  EXPECT_EQ(router_value(*context, scratch, RouterSlot::temperature, 3, 4, 5),
            density_compute(context->program, scratch, **surface, 3, 4, 5));

  // Each of these spellings means that there is no function. That counts as success with nothing
  // inside, not as an error about a missing id.
  for (std::optional<std::string_view> none : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                                               std::optional<std::string_view>("<none>")}) {
    auto absent = compile_stack_density_function(none, *context, *registry);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
  }
}

// Each case comes back to "a" by another route: straight through an argument, through a second
// function and a cache marker, and through the coordinate of a spline.
TEST(DensityCompile, ReferenceCyclesAreRefused) {
  const struct {
    std::string_view name;
    std::string_view functions;
  } cases[] = {
      {"self", R"({"a": {"type": "add", "argument1": 1, "argument2": "a"}})"},
      {"pair", R"({"a": {"type": "abs", "argument": "b"}, "b": {"type": "flat_cache", "argument": "a"}})"},
      {"spline coordinate",
       R"({"a": {"type": "spline", "spline": {"coordinate": "a", "points": [{"location": 0, "value": 1,
           "derivative": 0}]}}})"},
  };
  for (const auto& c : cases) {
    // The inner quotes make the text a JSON string, which is a reference by id and not an inline
    // function.
    const std::string error = compile_error(R"("a")", c.functions);
    EXPECT_NE(error.find("refers to itself"), std::string::npos) << c.name << ": " << error;
  }
  // A function used twice without a cycle is fine.
  EXPECT_NO_THROW(compile_function(R"({"type": "add", "argument1": "b", "argument2": "b"})", R"({"b": 2})"));
}

TEST(DensityCompile, NestingIsBounded) {
  // A chain of references f0 -> f1 -> ... -> fn = 1.
  const auto chain = [](int length) {
    // The last entry is written apart, without a trailing comma, and ends the chain in a constant.
    // A length of 2 gives f0 = abs(f1), f1 = abs(f2), f2 = 1.
    std::string functions = "{";
    for (int i = 0; i < length; ++i) {
      functions +=
          "\"f" + std::to_string(i) + "\": {\"type\": \"abs\", \"argument\": \"f" + std::to_string(i + 1) + "\"}, ";
    }
    return functions + "\"f" + std::to_string(length) + "\": 1}";
  };
  // 400 references stay under the limit of 1024 and 5000 go past it. Every link takes abs, so the
  // constant 1 arrives at f0 unchanged.
  auto fine = compile_function(R"("f0")", chain(400));
  EXPECT_EQ(fine.at(0, 0, 0), 1.0);
  EXPECT_EQ(compile_error(R"("f0")", chain(5000)), "density function nesting deeper than 1024 levels");
}

// Ids written without a namespace show up in the messages with "minecraft:" in front. A noise
// given by its parameters has no id and is refused.
TEST(DensityCompile, MissingIdsAndInlineNoises) {
  EXPECT_EQ(compile_error(R"("nowhere")"), "missing density function 'minecraft:nowhere' in registry");
  EXPECT_EQ(compile_error(R"({"type": "noise", "noise": {"firstOctave": 0, "amplitudes": [1]}})"),
            "Cannot create noise without key");
  EXPECT_EQ(compile_error(R"({"type": "shift_a", "argument": "nope"})"), "missing noise 'minecraft:nope' in registry");
}

// Clamps over the constant 0 serve as arguments with a chosen interval: a clamp's stored bounds
// are its min and max, whatever its input is. The bounds are read from the compiled node and
// nothing is evaluated.
TEST(DensityCompile, StoredBounds) {
  const struct {
    std::string_view function;
    // Some of the expected pairs by hand: -1 * -3 = 3 and -2 * -4 = 8 for the product of two
    // negative intervals; 1/2 - 1/24 = 11/24 for squeeze at 1; min(3, -1) = -1 and min(3, 5) = 3
    // for min. Inverting an interval that reaches both sides of zero leaves no finite bound.
    double lower, upper;
  } cases[] = {
      {R"({"type": "square", "argument": {"type": "clamp", "input": 0, "min": 0.5, "max": 2}})", 0.5, 4.0},
      {R"({"type": "abs", "argument": {"type": "clamp", "input": 0, "min": -3, "max": 2}})", 0.0, 3.0},
      // Zero times an infinite bound counts as +0.
      {R"({"type": "mul", "argument1": 0, "argument2": {"type": "blend_offset"}})", 0.0, 0.0},
      {R"({"type": "mul", "argument1": {"type": "blend_alpha"}, "argument2": {"type": "blend_offset"}})", -kInfinity,
       kInfinity},
      {R"({"type": "invert", "argument": {"type": "blend_offset"}})", -kInfinity, kInfinity},
      {R"({"type": "invert", "argument": {"type": "clamp", "input": 0, "min": 1, "max": 2}})", 0.5, 1.0},
      {R"({"type": "mul", "argument1": {"type": "clamp", "input": 0, "min": -2, "max": -1},
           "argument2": {"type": "clamp", "input": 0, "min": -4, "max": -3}})",
       3.0, 8.0},
      {R"({"type": "min", "argument1": 3, "argument2": {"type": "clamp", "input": 0, "min": -1, "max": 5}})", -1.0,
       3.0},
      {R"({"type": "squeeze", "argument": {"type": "clamp", "input": 0, "min": -1, "max": 1}})", -11.0 / 24.0,
       11.0 / 24.0},
      {R"({"type": "range_choice", "when_in_range": 4, "when_out_of_range": -2})", -2.0, 4.0},
      {R"({"type": "end_islands"})", -0.84375, 0.5625},
      {R"({"type": "find_top_surface", "lower_bound": -10, "upper_bound": 50, "density": 1})", -10.0, 50.0},
  };
  for (const auto& c : cases) {
    auto compiled = compile_function(c.function);
    EXPECT_EQ(compiled.lower(), c.lower) << c.function;
    EXPECT_EQ(compiled.upper(), c.upper) << c.function;
  }
}

TEST(DensityCompile, WeirdScaledSamplerIsBoundedByTheLargestRarity) {
  for (const auto& [mapper, rarity] : {std::pair{"type_1", 2.0}, std::pair{"type_2", 3.0}}) {
    auto compiled = compile_function(std::string(R"({"type": "weird_scaled_sampler", "noise": "test",
        "rarity_value_mapper": ")") + mapper +
                                     R"("})");
    const double noise_max = compiled.context->program.normal_noises.at(0)->maximum_value;
    // With a maximum of exactly 1 the product below would equal the rarity alone, and the test
    // could not tell whether the noise's maximum takes part.
    EXPECT_GT(noise_max, 1.0);
    EXPECT_EQ(compiled.lower(), 0.0);
    EXPECT_EQ(compiled.upper(), rarity * noise_max) << mapper;
  }
}

TEST(DensityCompile, SplineBounds) {
  // Flat segments with coordinate bounds inside the locations: the values' range.
  auto flat = compile_function(R"({"type": "spline", "spline": {"coordinate": {"type": "clamp", "input": 0,
      "min": -0.5, "max": 0.5}, "points": [{"location": -1, "value": -2, "derivative": 0},
      {"location": 0, "value": 3, "derivative": 0}, {"location": 1, "value": 1, "derivative": 0}]}})");
  // The coordinate never goes below -0.5, yet the lower bound is -2, the value of the point at -1:
  // the bound covers the points' values, not just the stretch of curve that can be reached.
  EXPECT_EQ(flat.lower(), -2.0);
  EXPECT_EQ(flat.upper(), 3.0);
  // Beyond the last location the curve extends by the derivative.
  auto extended = compile_function(R"({"type": "spline", "spline": {"coordinate": {"type": "clamp", "input": 0,
      "min": 0, "max": 3}, "points": [{"location": 0, "value": 0, "derivative": 0},
      {"location": 1, "value": 1, "derivative": 2}]}})");
  // The coordinate reaches 3, which is 2 past the last location, so the bound is 1 + 2 * 2 = 5.
  EXPECT_EQ(extended.upper(), 5.0);
}

TEST(DensityCompile, LegacyClimateNoisesFollowTheWorldSeed) {
  // Registry parameters of the two ids are ignored under the legacy source;
  // vegetation uses the world seed + 1.
  const std::string noises = R"({"temperature": {"firstOctave": -2, "amplitudes": [5]},
                                 "vegetation": {"firstOctave": -3, "amplitudes": [7]}})";
  NoiseSettings legacy;
  legacy.legacy_random_source = true;
  // World seed 100 here and 99 + 1 below give both noises the same seed. Their registry amplitudes
  // and octaves differ, so equal values also show that those parameters play no part.
  auto temperature = testing::compile_function(R"({"type": "noise", "noise": "temperature", "xz_scale": 0.25})", "{}",
                                               noises, legacy, 100);
  auto vegetation = testing::compile_function(R"({"type": "noise", "noise": "vegetation", "xz_scale": 0.25})", "{}",
                                              noises, legacy, 99);
  for (double x : {0.0, 123.0, -4567.0}) {
    EXPECT_EQ(temperature.at(x, 0, 77), vegetation.at(x, 0, 77)) << x;
  }
  auto modern = testing::compile_function(R"({"type": "noise", "noise": "temperature"})", "{}", noises, {}, 100);
  // The legacy function scales 40 by 0.25 to 10, the coordinate handed to the modern function,
  // which sets no scale of its own.
  EXPECT_NE(modern.at(10, 0, 10), temperature.at(40, 0, 40));
}

TEST(DensityCompile, EndIslandsFollowTheWorldSeed) {
  auto seed_a = compile_function(R"({"type": "end_islands"})", "{}", testing::kTestNoises, {}, 1);
  auto seed_b = compile_function(R"({"type": "end_islands"})", "{}", testing::kTestNoises, {}, 2);
  EXPECT_EQ(seed_a.at(0, 0, 0), 0.5625);
  int differing = 0;
  for (int i = 0; i < 64; ++i) {
    const double x = 2000.0 + i * 97.0, z = -1500.0 + i * 61.0;
    // Adds 1 for each point where the seeds disagree. Single points may well agree, so one
    // difference among the 64 is enough.
    differing += seed_a.at(x, 0, z) != seed_b.at(x, 0, z);
  }
  EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace vrl::wg
