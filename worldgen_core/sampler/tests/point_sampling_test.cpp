/*
 * Samples climate and biome at single block positions through a running sampler service and checks
 * the answers against worlds small enough to work out by hand. The fixture starts a service and
 * installs four stack revisions before a test body runs; the tests then ask by revision name and
 * compare values or error messages. The two good stacks differ only in their depth offset, so a
 * depth tells which of them answered. The broken ones show that a fault inside a document comes
 * back as an error from the sampling call.
 */
#include "platform/json_io.h"
#include "worldgen_core/sampler/output/point_sampling.h"

#include <gtest/gtest.h>

#include <string>

#include "worldgen_core/sampler/tests/test_helpers.h"

namespace vrl::wg {
namespace {

// Temperature is a noise of x and z; depth is the block y plus
// `depth_offset`; biomes a and b alternate in squares of 4 quarts.
std::string point_stack(int depth_offset) {
  // Both ends of the gradient shift by the same amount, so its slope stays 1: with an offset of 20
  // it runs from -980 to 1020, and y = 0 gives 20.
  const std::string low = std::to_string(-1000 + depth_offset);
  const std::string high = std::to_string(1000 + depth_offset);
  return R"({"seed":"5","noiseGeneratorSettingsJson":{"noise":{"min_y":-64,"height":384,)"
         R"("size_horizontal":1,"size_vertical":2},"noise_router":{)"
         R"("temperature":{"type":"minecraft:noise","noise":"minecraft:test","xz_scale":1.0,"y_scale":0.0},)"
         R"("depth":{"type":"minecraft:y_clamped_gradient","from_y":-1000,"to_y":1000,"from_value":)" +
         low + R"(,"to_value":)" + high +
         R"(}}},"noises":{"minecraft:test":{"firstOctave":-3,"amplitudes":[1.0]}},)"
         R"("biomeSourceJson":{"type":"minecraft:checkerboard","biomes":["a","b"],"scale":0}})";
}

class PointSampling : public ::testing::Test {
 protected:
  SamplerService service = *spawn_sampler_threads(1);

  void SetUp() override {
    // Order matters: s:2 goes in after s:1 and becomes the latest of lane s, which leaves s:1 as
    // the older revision one test asks for.
    ASSERT_TRUE(testing::install(service, "s:1", point_stack(10)));
    ASSERT_TRUE(testing::install(service, "s:2", point_stack(20)));
    ASSERT_TRUE(testing::install(service, "bad:1", R"({"seed":42})"));
    // Compilation throws for a function the registry lacks.
    ASSERT_TRUE(testing::install(service, "missing:1", R"({"seed":"1","surfaceDensityFunctionId":"t:gone"})"));
  }

  double temperature(double x, double z) { return sample_point_climate(service, "s:2", x, 0, z, true)->temperature; }
};

TEST_F(PointSampling, FailuresNameTheirCause) {
  const struct {
    const char* revision;
    const char* message;
  } cases[] = {
      {"t:9", "unknown preview stack revision 't:9'"},
      {"s", "unknown preview stack revision 's'"},
      {"bad:1", "update.seed (string) is required"},
      {"missing:1", "missing density function 't:gone' in registry"},
  };
  for (const auto& c : cases) {
    auto climate = sample_point_climate(service, c.revision, 0, 0, 0, true);
    ASSERT_FALSE(climate.has_value()) << c.revision;
    EXPECT_EQ(climate.error().message, c.message);
    auto biome = sample_point_biome(service, c.revision, 0, 0, 0, true);
    ASSERT_FALSE(biome.has_value()) << c.revision;
    EXPECT_EQ(biome.error().message, c.message);
  }
  // Poisoning comes last because s:2 could no longer be sampled afterwards. GoogleTest builds a
  // new fixture for each test, so the other tests get their own service.
  testing::poison(*service.state().stack_map);
  EXPECT_EQ(sample_point_climate(service, "s:2", 0, 0, 0, true).error().message, "stack map lock poisoned");
  EXPECT_EQ(sample_point_biome(service, "s:2", 0, 0, 0, true).error().message, "stack map lock poisoned");
}

TEST_F(PointSampling, ARevisionNoLongerItsLanesLatestIsStillSampled) {
  auto older = sample_point_climate(service, "s:1", 0, 0, 0, false);
  ASSERT_TRUE(older.has_value()) << older.error();
  EXPECT_EQ(older->depth, 10.0);  // s:1's own stack, not the lane's latest
  EXPECT_EQ(sample_point_climate(service, "s:2", 0, 0, 0, false)->depth, 20.0);
  EXPECT_EQ(sample_point_biome(service, "s:1", 0, 0, 0, false).value_or("failed"), "minecraft:a");
}

// Without the flag y drops toward zero to a multiple of 4 before depth is read: 41 becomes 40 and
// gives 60, -41 becomes -40 and gives -20.
TEST_F(PointSampling, TheSurfaceFlagGivesDepthZero) {
  const struct {
    double y;
    bool surface;
    double depth;
  } cases[] = {{0, false, 20.0}, {0, true, 0.0}, {41, false, 60.0}, {41, true, 0.0}, {-41, false, -20.0}};
  for (const auto& c : cases) {
    auto point = sample_point_climate(service, "s:2", 0, c.y, 0, c.surface);
    ASSERT_TRUE(point.has_value()) << point.error();
    EXPECT_EQ(point->depth, c.depth) << c.y << " " << c.surface;
  }
}

TEST_F(PointSampling, BlocksAreReadAtTheColumnTowardZero) {
  // The noise tells columns 4 blocks apart, so a wrong column shows.
  ASSERT_NE(temperature(-100, 0), temperature(-104, 0));
  // If these were equal, the comparisons below would pass even for a wrong column. Rounding down
  // instead of toward zero would take -101 to -104.
  ASSERT_NE(temperature(100, 0), temperature(104, 0));
  const struct {
    double x;
    double z;
    double column_x;
    double column_z;
  } cases[] = {{101, 0, 100, 0}, {103.9, 0, 100, 0}, {-101, 0, -100, 0}, {-103.9, 0, -100, 0},
               {0, 101, 0, 100}, {0, -101, 0, -100}, {-1, -3, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(temperature(c.x, c.z), temperature(c.column_x, c.column_z)) << c.x << " " << c.z;
  }
  // Quart 0 holds biome a, quart -1 (blocks -4 .. -7) biome b.
  const struct {
    double x;
    const char* biome;
  } biomes[] = {{-1, "minecraft:a"}, {-3.9, "minecraft:a"}, {-4, "minecraft:b"}, {-17, "minecraft:b"}};
  // Block -17 lies in quart -4, the last one of the b square that starts at quart -1.
  for (const auto& c : biomes) {
    EXPECT_EQ(sample_point_biome(service, "s:2", c.x, 0, 0, true).value_or("failed"), c.biome) << c.x;
  }
}

}  // namespace
}  // namespace vrl::wg
