// The carried surface helpers estimate where the terrain of their noise
// settings begins; compared here with a block-by-block search of the
// router's final density.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace vrl::wg {
namespace {

json::SortedJson as_object(const ResourceMap& map) {
  json::SortedJson object = json::SortedJson::object();
  for (const auto& [id, value] : map) object[id] = value;
  return object;
}

struct Accuracy {
  double median;
  double p90;
  double lowest;      // the most the estimate fell below the surface (negative)
  int far_below = 0;  // columns whose estimate lies more than 24 blocks below the surface
};

Accuracy measure(const std::string& version, const std::string& settings_id, const std::string& helper,
                 std::int64_t seed, int columns) {
  auto resources = resolve_vanilla_preview_resources(version);
  EXPECT_TRUE(resources.has_value());
  auto registry = load_density_registry(as_object(resources->density_functions), as_object(resources->noises), false);
  EXPECT_TRUE(registry.has_value());
  auto settings = parse_noise_settings(resources->noise_settings.at(settings_id), false);
  EXPECT_TRUE(settings.has_value());
  auto context = compile_noise_router(*settings, seed, *registry);
  EXPECT_TRUE(context.has_value()) << context.error();
  auto surface = compile_stack_density_function(helper, *context, *registry);
  EXPECT_TRUE(surface.has_value() && surface->has_value());

  std::mt19937_64 random(static_cast<std::uint64_t>(seed));
  std::uniform_int_distribution<int> quart(-25000, 25000);
  const int top = settings->min_y + settings->height - 1;
  DensityScratch scratch;
  std::vector<double> errors;
  double lowest = 0.0;
  int far_below = 0;
  for (int i = 0; i < columns; ++i) {
    const double x = 4.0 * quart(random);
    const double z = 4.0 * quart(random);
    const double estimate = density_compute(context->program, scratch, **surface, x, 320.0, z);
    double exact = settings->min_y;
    for (int y = top; y >= settings->min_y; --y) {
      if (router_value(*context, scratch, RouterSlot::final_density, x, y, z) > 0.0) {
        exact = y;
        break;
      }
    }
    errors.push_back(std::fabs(estimate - exact));
    lowest = std::min(lowest, estimate - exact);
    if (estimate - exact < -24.0) ++far_below;
  }
  std::sort(errors.begin(), errors.end());
  return {errors[errors.size() / 2], errors[errors.size() * 9 / 10], lowest, far_below};
}

TEST(SurfaceHelpers, EstimateTheTerrainSurfaceClosely) {
  struct Case {
    const char* version;
    const char* settings;
    const char* helper;
    std::int64_t seed;
  };
  const Case cases[] = {
      {"1_21_1", "minecraft:overworld", "minecraft:overworld/snowcapped_surface", 12345},
      {"1_21_10", "minecraft:overworld", "minecraft:overworld/snowcapped_surface", -4846182428012336372},
      {"1_19", "minecraft:large_biomes", "minecraft:overworld_large_biomes/snowcapped_surface", 0},
      {"1_21_5", "minecraft:amplified", "minecraft:overworld_amplified/snowcapped_surface", 99},
  };
  for (const auto& c : cases) {
    Accuracy accuracy = measure(c.version, c.settings, c.helper, c.seed, 150);
    EXPECT_LE(accuracy.median, 4.0) << c.version << " " << c.settings;
    EXPECT_LE(accuracy.p90, 12.0) << c.version << " " << c.settings;
    // The Local search window reaches 24 blocks above the estimate and the
    // Exact one 48; underground is solid, so a window whose top lies inside
    // the ground gives its top instead of the surface. The helpers estimate
    // from the 2D terrain height, and where the 3D noise lifts the ground far
    // above it (steep, low-factor terrain) they can fall that far below, so
    // such columns must stay rare (at most 2%).
    EXPECT_LE(accuracy.far_below, 3) << c.version << " " << c.settings << " lowest " << accuracy.lowest;
  }
}

}  // namespace
}  // namespace vrl::wg
