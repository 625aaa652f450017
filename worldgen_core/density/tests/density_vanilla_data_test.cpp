// Every density function, noise and noise settings file of every carried
// vanilla version parses without error, and every settings' router
// compiles against its version's registry.
#include <gtest/gtest.h>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/density/tests/vanilla_worldgen.h"

namespace vrl::wg {
namespace {

TEST(VanillaData, EveryVersionParsesAndCompiles) {
  const auto versions = testing::vanilla_versions();
  // The counts here and below matter because a missing folder loads as an empty map, and the loops
  // would then pass without checking anything.
  ASSERT_EQ(versions.size(), 12u);
  for (const std::string& version : versions) {
    SCOPED_TRACE(version);
    const auto data = testing::load_vanilla_worldgen(version);
    EXPECT_EQ(data.density_functions.size(), 35u);
    EXPECT_EQ(data.noises.size(), 60u);
    EXPECT_EQ(data.noise_settings.size(), 7u);
    for (const auto& [id, value] : data.density_functions.items()) {
      auto parsed = parse_density_function(value, false);
      // The message is built on failure only, so error() is not called on a result that holds a
      // value.
      EXPECT_TRUE(parsed.has_value()) << id << ": " << parsed.error();
    }
    for (const auto& [id, value] : data.noises.items()) {
      // Parsing noise parameters cannot report an error; a malformed amplitude list shows up as an
      // empty one, so that is what gets checked.
      const NoiseParameters parameters = parse_noise_parameters(value);
      EXPECT_FALSE(parameters.amplitudes.empty()) << id;
    }
    // The routers below resolve their references against this version's own registry, so a failure
    // here ends the test.
    auto registry = load_density_registry(data.density_functions, data.noises, false);
    ASSERT_TRUE(registry.has_value()) << registry.error();
    for (const auto& [id, value] : data.noise_settings) {
      auto settings = parse_noise_settings(value, false);
      ASSERT_TRUE(settings.has_value()) << id << ": " << settings.error();
      auto context = compile_noise_router(*settings, 42, *registry);
      ASSERT_TRUE(context.has_value()) << id << ": " << context.error();
      DensityScratch scratch;
      // Compiling alone does not show that the program can run, so one point is evaluated as well.
      // The scratch is new for each compiled router.
      const double value_at_origin = router_value(*context, scratch, RouterSlot::final_density, 0.0, 64.0, 0.0);
      EXPECT_FALSE(std::isnan(value_at_origin)) << id;
    }
  }
}

}  // namespace
}  // namespace vrl::wg
