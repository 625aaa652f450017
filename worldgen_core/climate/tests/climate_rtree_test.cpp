#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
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
    EXPECT_EQ(tree->search(target, hint), "minecraft:only");
  }
}

TEST(ClimateRTree, IdenticalRegionsAlwaysGiveTheFirstInListOrder) {
  ClimateSearchHint hint;
  const std::vector<ClimateEntry> entries{point_entry("minecraft:far", 0.9, 0.9),
                                          point_entry("minecraft:first", -0.4, 0.1),
                                          point_entry("minecraft:second", -0.4, 0.1)};
  const auto tree = new_climate_rtree(entries);
  ASSERT_TRUE(tree.has_value());
  for (const TargetPoint& target : {at(-0.4, 0.1), at(0.9, 0.9), at(-0.5, 0.0), at(0.9, 0.8), at(-0.4, 0.1)}) {
    const std::string found = tree->search(target, hint);
    EXPECT_NE(found, "minecraft:second");
  }
}

// A target exactly between two regions ties; the previous search's answer
// keeps it, since only a strictly nearer leaf replaces the warm start.
TEST(ClimateRTree, TiesGoToThePreviousResult) {
  ClimateSearchHint hint;
  const std::vector<ClimateEntry> entries{point_entry("minecraft:cold", -0.1, 0),
                                          point_entry("minecraft:warm", 0.1, 0)};
  const auto tree = new_climate_rtree(entries);
  ASSERT_TRUE(tree.has_value());
  const struct {
    TargetPoint target;
    const char* expected;
  } steps[] = {
      {at(0, 0), "minecraft:cold"},  // cold search: first in tree order
      {at(0.1, 0), "minecraft:warm"},  {at(0, 0), "minecraft:warm"},
      {at(-0.1, 0), "minecraft:cold"}, {at(0, 0), "minecraft:cold"},
  };
  for (const auto& step : steps) EXPECT_EQ(tree->search(step.target, hint), step.expected);
}

TEST(ClimateRTree, OffsetAddsItsSquareWhateverItsSign) {
  const struct {
    double offset;
    const char* expected;  // the offset entry sits at the target; the other is 0.1 away
  } cases[] = {
      {0.0, "minecraft:offset"}, {0.05, "minecraft:offset"}, {-0.05, "minecraft:offset"},
      {0.2, "minecraft:plain"},  {-0.2, "minecraft:plain"},
  };
  for (const auto& c : cases) {
    const std::vector<ClimateEntry> entries{point_entry("minecraft:offset", 0, 0, c.offset),
                                            point_entry("minecraft:plain", 0.1, 0)};
    const auto tree = new_climate_rtree(entries);
    ASSERT_TRUE(tree.has_value());
    ClimateSearchHint hint;
    EXPECT_EQ(tree->search(at(0, 0), hint), c.expected) << c.offset;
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
      ClimateInterval* intervals[] = {&entry.parameters.temperature,     &entry.parameters.humidity,
                                      &entry.parameters.continentalness, &entry.parameters.erosion,
                                      &entry.parameters.depth,           &entry.parameters.weirdness};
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
      const TargetPoint target{coordinate() * 1.2, coordinate() * scale, coordinate(),
                               coordinate(),       coordinate(),         coordinate()};
      const QuantizedTarget quantized = quantize_target(target);
      std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
      for (const ClimateBox& box : boxes) nearest = std::min(nearest, climate_distance(box, quantized));
      const std::size_t found = tree->search_entry(quantized, hint);
      ASSERT_LT(found, size);
      EXPECT_EQ(climate_distance(boxes[found], quantized), nearest) << "size " << size << " search " << i;
    }
  }
}

// The tie rule in full: the answer is the nearest entry; of equally near
// ones, the warm start's when it is among them, else the first in tree
// order. Compared with a search of every entry on coarse grids where ties
// are common, with targets that walk (the warm start mostly holds), jump
// (it rarely does) or lie far out, and with parameters inside and beyond
// the 16-bit range the search packs them into when they fit.
TEST(ClimateRTree, MatchesASearchOfEveryEntryTiesIncluded) {
  const struct {
    std::size_t size;
    double parameter_scale;
  } trees[] = {{7, 1.0}, {40, 1.0}, {300, 1.0}, {1500, 1.0}, {7593, 2.0}, {300, 4.0}};
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<int> grid(-10, 10);
  for (const auto& tree_case : trees) {
    const auto coordinate = [&] { return grid(random) / 10.0; };
    std::vector<ClimateEntry> entries;
    for (std::size_t i = 0; i < tree_case.size; ++i) {
      ClimateEntry entry;
      entry.biome = "minecraft:b" + std::to_string(i);
      if (i % 5 == 4) {
        entry.parameters = entries[random() % i].parameters;  // the same region twice
      } else {
        ClimateInterval* intervals[] = {&entry.parameters.temperature,     &entry.parameters.humidity,
                                        &entry.parameters.continentalness, &entry.parameters.erosion,
                                        &entry.parameters.depth,           &entry.parameters.weirdness};
        for (ClimateInterval* interval : intervals) {
          const double a = coordinate() * tree_case.parameter_scale;
          const double b = coordinate() * tree_case.parameter_scale;
          *interval = {std::min(a, b), std::max(a, b)};
        }
        entry.parameters.offset = grid(random) < -5 ? 0.1 : 0.0;
      }
      entries.push_back(entry);
    }
    const auto tree = new_climate_rtree(entries);
    ASSERT_TRUE(tree.has_value());
    std::vector<std::size_t> rank(tree_case.size);
    const std::vector<std::size_t> order = tree->entries_in_tree_order();
    ASSERT_EQ(order.size(), tree_case.size);
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    std::vector<ClimateBox> boxes;
    for (const ClimateEntry& entry : entries) boxes.push_back(quantize_climate_box(entry.parameters));

    ClimateSearchHint hint;
    std::optional<std::size_t> previous;
    std::array<double, 6> walk{};
    for (int i = 0; i < 3000; ++i) {
      const int kind = i % 10;
      if (kind < 6) {  // a small step
        walk[random() % 6] += (grid(random) % 2) / 10.0;
      } else {  // a jump
        for (double& value : walk) value = coordinate();
      }
      TargetPoint target{walk[0], walk[1], walk[2], walk[3], walk[4], walk[5]};
      // Far out: beyond where 16-bit distances stay exact, beyond 16 bits,
      // beyond 32 bits.
      if (kind == 7) target.humidity *= 3.0;
      if (kind == 8) target.erosion *= 5.0;
      if (kind == 9) target.temperature *= 1e5;
      const QuantizedTarget quantized = quantize_target(target);
      std::size_t expected = 0;
      for (std::size_t e = 1; e < boxes.size(); ++e) {
        const auto key = [&](std::size_t entry) {
          return std::pair{climate_distance(boxes[entry], quantized),
                           entry == previous ? std::int64_t{-1} : static_cast<std::int64_t>(rank[entry])};
        };
        if (key(e) < key(expected)) expected = e;
      }
      const std::size_t found = tree->search_entry(quantized, hint);
      ASSERT_EQ(found, expected) << "size " << tree_case.size << " scale " << tree_case.parameter_scale << " search "
                                 << i;
      previous = found;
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
  EXPECT_EQ(tree->search(at(0.2, 0), hint), "minecraft:inverted");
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

// The search relies on the 16-bit distance being exact whenever it lies
// below kNarrowExactBound, and never above the exact one otherwise: over
// the whole 16-bit range, near and far.
TEST(ClimateNarrowDistance, IsExactBelowItsBoundAndNeverAbove) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> anywhere(-32768, 32767);
  std::uniform_int_distribution<std::int64_t> near(-6000, 6000);
  const std::int64_t extremes[] = {-32768, 32767, 0, -1, 1};
  int exact_cases = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto value = [&]() -> std::int64_t {
      if (i % 3 == 0) return extremes[random() % 5];
      return i % 3 == 1 ? anywhere(random) : near(random);
    };
    ClimateBox box{};
    NarrowClimateBox narrow{};
    QuantizedTarget target{};
    for (int d = 0; d < kClimateDimensions; ++d) {
      std::int64_t a = value();
      std::int64_t b = value();
      if (a > b) std::swap(a, b);
      box.min[d] = a;
      box.max[d] = b;
      narrow.min[d] = to_narrow(a);
      narrow.max[d] = to_narrow(b);
      target[d] = d == kClimateDimensions - 1 ? 0 : value();  // targets sit at offset 0
    }
    narrow.min[7] = narrow.max[7] = to_narrow(0);
    __m128i narrow_at = _mm_setzero_si128();
    ASSERT_TRUE(narrow_target(target, narrow_at));
    const std::int64_t exact = climate_distance(box, target);
    const std::int64_t capped = narrow_climate_distance(narrow, narrow_at);
    ASSERT_LE(capped, exact) << "case " << i;
    if (capped < kNarrowExactBound || exact < kNarrowExactBound) {
      ASSERT_EQ(capped, exact) << "case " << i;
      ++exact_cases;
    }
  }
  EXPECT_GT(exact_cases, 1000);
}

// A target takes the narrow search only when its six values fit 16 bits;
// its offset is read as 0 whatever it holds.
TEST(ClimateNarrowDistance, TargetFitsExactlyTheSixteenBitRange) {
  const struct {
    std::int64_t value;
    bool fits;
  } cases[] = {{0, true},
               {-32768, true},
               {32767, true},
               {32768, false},
               {-32769, false},
               {std::numeric_limits<std::int64_t>::min(), false},
               {std::numeric_limits<std::int64_t>::max(), false}};
  for (const auto& c : cases) {
    for (int d = 0; d < kClimateDimensions - 1; ++d) {
      QuantizedTarget target{100, -200, 300, -400, 500, -600, std::int64_t{1} << 40};
      target[d] = c.value;
      __m128i narrow = _mm_setzero_si128();
      ASSERT_EQ(narrow_target(target, narrow), c.fits) << c.value << " in dimension " << d;
      if (!c.fits) continue;
      alignas(16) std::uint16_t lanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), narrow);
      for (int lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(lanes[lane], to_narrow(lane < kClimateDimensions - 1 ? target[lane] : 0)) << "lane " << lane;
      }
    }
  }
}

}  // namespace
}  // namespace vrl::wg
