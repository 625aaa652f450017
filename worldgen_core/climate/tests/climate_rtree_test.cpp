#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/climate/climate_rtree.h"

namespace vrl::wg {
namespace {

// An entry that is a single point in temperature and humidity, with every
// other parameter at [0, 0].
ClimateEntry point_entry(std::string biome, double temperature, double humidity, double offset = 0.0) {
  ClimateEntry entry;
  entry.biome = std::move(biome);
  entry.parameters.temperature = {temperature, temperature};
  entry.parameters.humidity = {humidity, humidity};
  entry.parameters.offset = offset;
  return entry;
}

TargetPoint at(double temperature, double humidity) { return TargetPoint{temperature, humidity, 0, 0, 0, 0}; }

TEST(ClimateRTree, RefusesAnEmptyList) {
  const auto tree = new_climate_rtree({});
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error(), "At least one point is required to build search tree");
}

TEST(ClimateRTree, SingleEntryAnswersEverywhere) {
  ClimateSearchHint hint;
  const std::vector<ClimateEntry> entries{point_entry("minecraft:only", 0.3, -0.2)};
  const auto tree = new_climate_rtree(entries);
  ASSERT_TRUE(tree.has_value());
  for (const TargetPoint& target : {at(0, 0), at(-2, 2), at(0.3, -0.2), TargetPoint{1, 1, 1, 1, 1, 1}}) {
    EXPECT_EQ(search_climate_rtree(*tree, target, hint), "minecraft:only");
  }
}

TEST(ClimateRTree, IdenticalRegionsAlwaysGiveTheFirstInListOrder) {
  ClimateSearchHint hint;
  const std::vector<ClimateEntry> entries{point_entry("minecraft:far", 0.9, 0.9), point_entry("minecraft:first", -0.4, 0.1),
                                          point_entry("minecraft:second", -0.4, 0.1)};
  const auto tree = new_climate_rtree(entries);
  ASSERT_TRUE(tree.has_value());
  for (const TargetPoint& target : {at(-0.4, 0.1), at(0.9, 0.9), at(-0.5, 0.0), at(0.9, 0.8), at(-0.4, 0.1)}) {
    const std::string found = search_climate_rtree(*tree, target, hint);
    EXPECT_NE(found, "minecraft:second");
  }
}

// A target exactly between two regions ties; the previous search's answer
// keeps it, since only a strictly nearer leaf replaces the warm start.
TEST(ClimateRTree, TiesGoToThePreviousResult) {
  ClimateSearchHint hint;
  const std::vector<ClimateEntry> entries{point_entry("minecraft:cold", -0.1, 0), point_entry("minecraft:warm", 0.1, 0)};
  const auto tree = new_climate_rtree(entries);
  ASSERT_TRUE(tree.has_value());
  const struct {
    TargetPoint target;
    const char* expected;
  } steps[] = {
      {at(0, 0), "minecraft:cold"},  // cold search: first in tree order
      {at(0.1, 0), "minecraft:warm"},
      {at(0, 0), "minecraft:warm"},
      {at(-0.1, 0), "minecraft:cold"},
      {at(0, 0), "minecraft:cold"},
  };
  for (const auto& step : steps) EXPECT_EQ(search_climate_rtree(*tree, step.target, hint), step.expected);
}

TEST(ClimateRTree, OffsetAddsItsSquareWhateverItsSign) {
  const struct {
    double offset;
    const char* expected;  // the offset entry sits at the target; the other is 0.1 away
  } cases[] = {
      {0.0, "minecraft:offset"},
      {0.05, "minecraft:offset"},
      {-0.05, "minecraft:offset"},
      {0.2, "minecraft:plain"},
      {-0.2, "minecraft:plain"},
  };
  for (const auto& c : cases) {
    const std::vector<ClimateEntry> entries{point_entry("minecraft:offset", 0, 0, c.offset),
                                            point_entry("minecraft:plain", 0.1, 0)};
    const auto tree = new_climate_rtree(entries);
    ASSERT_TRUE(tree.has_value());
    ClimateSearchHint hint;
    EXPECT_EQ(search_climate_rtree(*tree, at(0, 0), hint), c.expected) << c.offset;
  }
}

TEST(ClimateRTree, DistanceCountsOnlyTheExcessOutsideEachInterval) {
  ClimateEntry entry;
  entry.parameters.temperature = {-0.1, 0.1};
  entry.parameters.humidity = {0.2, 0.3};
  entry.parameters.weirdness = {-0.5, -0.5};
  entry.parameters.offset = 0.01;
  const ClimateBox box = quantize_climate_box(entry.parameters);
  const struct {
    QuantizedTarget target;
    std::int64_t expected;
  } cases[] = {
      {{0, 2500, 0, 0, 0, -5000, 0}, 100 * 100},
      {{1500, 2500, 0, 0, 0, -5000, 0}, 500 * 500 + 100 * 100},
      {{-1500, 1000, 0, 0, 0, -5000, 0}, 500 * 500 + 1000 * 1000 + 100 * 100},
      {{0, 2500, 300, -400, 0, -4000, 0}, 300 * 300 + 400 * 400 + 1000 * 1000 + 100 * 100},
  };
  for (const auto& c : cases) EXPECT_EQ(climate_distance(box, c.target), c.expected);
}

// Whatever the tree's shape and the order of searches, the answer is an
// entry at the smallest distance: compared with a search of every entry,
// over sizes on both sides of each bucket boundary.
TEST(ClimateRTree, AlwaysFindsANearestEntry) {
  std::mt19937_64 random(20261214);
  // A coarse grid makes ties and shared boundaries common.
  std::uniform_int_distribution<int> grid(-10, 10);
  const auto coordinate = [&] { return grid(random) / 10.0; };
  for (const std::size_t size : {2u, 6u, 7u, 36u, 37u, 216u, 217u, 1500u}) {
    std::vector<ClimateEntry> entries;
    for (std::size_t i = 0; i < size; ++i) {
      ClimateEntry entry;
      entry.biome = "minecraft:b" + std::to_string(i);
      ClimateInterval* intervals[] = {&entry.parameters.temperature, &entry.parameters.humidity,
                                      &entry.parameters.continentalness, &entry.parameters.erosion,
                                      &entry.parameters.depth, &entry.parameters.weirdness};
      for (ClimateInterval* interval : intervals) {
        const double a = coordinate();
        const double b = coordinate();
        *interval = {std::min(a, b), std::max(a, b)};
      }
      entry.parameters.offset = grid(random) < -5 ? 0.1 : 0.0;
      entries.push_back(entry);
    }
    const auto tree = new_climate_rtree(entries);
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(tree->entry_count(), size);
    ClimateSearchHint hint;  // the warm start belongs to this tree
    std::vector<ClimateBox> boxes;
    for (const ClimateEntry& entry : entries) boxes.push_back(quantize_climate_box(entry.parameters));
    for (int i = 0; i < 2000; ++i) {
      // Every tenth target lies far outside, beyond the compact form.
      const double scale = i % 10 == 9 ? 1e5 : 1.0;
      const TargetPoint target{coordinate() * 1.2, coordinate() * scale, coordinate(), coordinate(), coordinate(),
                               coordinate()};
      const QuantizedTarget quantized = quantize_target(target);
      std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
      for (const ClimateBox& box : boxes) nearest = std::min(nearest, climate_distance(box, quantized));
      const std::size_t found = tree->search_entry(quantized, hint);
      ASSERT_LT(found, size);
      EXPECT_EQ(climate_distance(boxes[found], quantized), nearest) << "size " << size << " search " << i;
    }
  }
}

// An inverted interval (min > max) keeps the game's rule: the excess above
// the max counts first, even when the target is also below the min.
TEST(ClimateRTree, InvertedIntervalCountsTheExcessAboveFirst) {
  ClimateSearchHint hint;
  ClimateEntry inverted;
  inverted.biome = "minecraft:inverted";
  inverted.parameters.temperature = {0.5, 0.1};
  // At 0.2: the inverted entry is 0.1 above its max (0.3 below its min),
  // this one 0.2 away.
  const std::vector<ClimateEntry> entries{point_entry("minecraft:point", 0.4, 0), inverted};
  const auto tree = new_climate_rtree(entries);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(search_climate_rtree(*tree, at(0.2, 0), hint), "minecraft:inverted");
  EXPECT_EQ(climate_distance(quantize_climate_box(inverted.parameters), QuantizedTarget{2000, 0, 0, 0, 0, 0, 0}),
            1000 * 1000);
}

TEST(ClimateCompactDistance, EqualsTheExactDistanceWithinItsRange) {
  std::mt19937_64 random(99);
  const std::int64_t limit = kCompactClimateLimit;
  std::uniform_int_distribution<std::int64_t> value(-limit, limit);
  const std::int64_t extremes[] = {-limit, limit, 0, -1, 1};
  for (int i = 0; i < 20000; ++i) {
    ClimateBox box{};
    CompactClimateBox compact{};
    QuantizedTarget target{};
    CompactClimateTarget compact_target{};
    for (int d = 0; d < kClimateDimensions; ++d) {
      std::int64_t a = i % 4 == 0 ? extremes[random() % 5] : value(random);
      std::int64_t b = i % 4 == 1 ? extremes[random() % 5] : value(random);
      if (a > b) std::swap(a, b);
      const std::int64_t t = i % 2 == 0 ? extremes[random() % 5] : value(random);
      box.min[d] = a;
      box.max[d] = b;
      compact.min[d] = static_cast<std::int32_t>(a);
      compact.max[d] = static_cast<std::int32_t>(b);
      target[d] = t;
      compact_target.value[d] = static_cast<std::int32_t>(t);
    }
    ASSERT_EQ(compact_climate_distance(compact, compact_target), climate_distance(box, target)) << "case " << i;
  }
}

}  // namespace
}  // namespace vrl::wg
