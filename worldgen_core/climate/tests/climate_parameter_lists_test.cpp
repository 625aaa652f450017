// The carried overworld and nether parameter lists read as the game's.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/climate/climate_entries.h"
#include "worldgen_core/climate/climate_quantize.h"

namespace vrl::wg {
namespace {

// A list that fails to parse is recorded as a test failure and comes back empty, so the callers'
// size assertions stop before indexing into it. EXPECT is needed here because gtest's fatal
// assertions only work in functions returning void.
std::vector<ClimateEntry> read_list(const std::string& name) {
  const auto entries =
      parse_climate_parameter_list(vrl::testing::read_file(vrl::testing::vanilla_dir() / "parameter-lists" / name));
  EXPECT_TRUE(entries.has_value()) << name << ": " << (entries ? "" : entries.error());
  return entries ? *entries : std::vector<ClimateEntry>{};
}

// Compares the doubles exactly, with no tolerance: both lists must carry the very same numbers.
bool same_parameters(const ClimateParameterPoint& a, const ClimateParameterPoint& b) {
  const auto same = [](ClimateInterval x, ClimateInterval y) { return x.min == y.min && x.max == y.max; };
  return same(a.temperature, b.temperature) && same(a.humidity, b.humidity) &&
         same(a.continentalness, b.continentalness) && same(a.erosion, b.erosion) && same(a.depth, b.depth) &&
         same(a.weirdness, b.weirdness) && a.offset == b.offset;
}

TEST(ClimateParameterLists, OverworldListsDifferOnlyInTheNewBiomes) {
  const std::vector<ClimateEntry> base = read_list("overworld_list_base.json");
  ASSERT_EQ(base.size(), 7593u);
  // Each row allows one kind of replacement: where the list departs from base, base must name
  // base_biome and the list list_biome, exactly `differing` times.
  const struct {
    const char* list;
    const char* base_biome;  // what base names where this list differs
    const char* list_biome;
    std::size_t differing;
  } cases[] = {
      {"overworld_list_1_19.json", "minecraft:cherry_grove", "minecraft:meadow", 60},
      {"overworld_list_1_21_4.json", "minecraft:dark_forest", "minecraft:pale_garden", 20},
      {"overworld_list_1_21_5.json", "minecraft:dark_forest", "minecraft:pale_garden", 40},
  };
  for (const auto& c : cases) {
    const std::vector<ClimateEntry> list = read_list(c.list);
    // Fatal, because the loop below indexes base with the list's positions.
    ASSERT_EQ(list.size(), base.size()) << c.list;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Checked before the biome comparison, so that entries with equal biomes are covered too.
      EXPECT_TRUE(same_parameters(list[i].parameters, base[i].parameters)) << c.list << " entry " << i;
      if (list[i].biome == base[i].biome) continue;
      ++differing;
      EXPECT_EQ(base[i].biome, c.base_biome) << c.list << " entry " << i;
      EXPECT_EQ(list[i].biome, c.list_biome) << c.list << " entry " << i;
    }
    // The exact count catches a list in which some replacements are absent, which the checks per
    // entry would let through.
    EXPECT_EQ(differing, c.differing) << c.list;
  }
}

// The lists carry the game's four-decimal values, so the float route of
// the quantisation lands exactly on them.
TEST(ClimateParameterLists, EveryValueQuantisesToItsFourDecimals) {
  for (const char* name : {"overworld_list_base.json", "nether_list.json"}) {
    for (const ClimateEntry& entry : read_list(name)) {
      const ClimateParameterPoint& p = entry.parameters;
      // Both ends of the six intervals and the offset: 13 values per entry.
      const double values[] = {
          p.temperature.min,     p.temperature.max, p.humidity.min, p.humidity.max, p.continentalness.min,
          p.continentalness.max, p.erosion.min,     p.erosion.max,  p.depth.min,    p.depth.max,
          p.weirdness.min,       p.weirdness.max,   p.offset};
      for (const double v : values) {
        // llround works in double and rounds to nearest, while the quantiser goes through float
        // and truncates. Agreement shows that truncation loses nothing on these values; 0.375, for
        // one, must give 3750 either way.
        ASSERT_EQ(quantize_climate_value(v), std::llround(v * 10000.0)) << name << " value " << v;
      }
    }
  }
}

// A plain number in the file must fill both ends of its interval, hence the equal min and max of
// 0.5.
TEST(ClimateParameterLists, NetherListReadsPlainNumbersAsPoints) {
  const std::vector<ClimateEntry> nether = read_list("nether_list.json");
  ASSERT_EQ(nether.size(), 5u);
  EXPECT_EQ(nether[3].biome, "minecraft:warped_forest");
  EXPECT_EQ(nether[3].parameters.humidity.min, 0.5);
  EXPECT_EQ(nether[3].parameters.humidity.max, 0.5);
  EXPECT_EQ(nether[3].parameters.offset, 0.375);
}

// Every array element yields an entry, even one that isn't an object, so positions stay aligned
// with the input. A biome that is absent or not a string becomes minecraft:plains, while the
// parameters beside it are still read. A root that isn't an array gives no entries.
TEST(ClimateEntries, ReadsForgivingly) {
  const auto entries = read_climate_entries(json::SortedJson::parse(
      R"([{"biome": "minecraft:desert", "parameters": {"temperature": 0.5}},
          {"biome": 7},
          "not an object",
          {"parameters": {"offset": 0.25}}])"));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].biome, "minecraft:desert");
  EXPECT_EQ(entries[0].parameters.temperature.max, 0.5);
  EXPECT_EQ(entries[1].biome, "minecraft:plains");
  EXPECT_EQ(entries[2].biome, "minecraft:plains");
  EXPECT_EQ(entries[3].biome, "minecraft:plains");
  EXPECT_EQ(entries[3].parameters.offset, 0.25);
  EXPECT_TRUE(read_climate_entries(json::SortedJson::parse(R"({"biomes": []})")).empty());
}

// Unlike read_climate_entries, which answers an object with an empty list, the text parser reports
// an error for it, as it does for malformed JSON. An empty array is still a success here; it is
// RTree::build that refuses an empty list.
TEST(ClimateEntries, ParameterListTextMustBeAnArray) {
  EXPECT_FALSE(parse_climate_parameter_list("{\"biomes\": []}").has_value());
  EXPECT_FALSE(parse_climate_parameter_list("[{").has_value());
  const auto empty = parse_climate_parameter_list("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace vrl::wg
