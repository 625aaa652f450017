/*
 * Pins down how climate numbers become the integers the search compares, and how a parameter point
 * is read from JSON. The quantisation tests fix the float step, the truncation and the saturation
 * at the 64-bit limits. The parsing tests cover accepted shapes, fallbacks to zero and the mapping
 * of keys to fields.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "worldgen_core/climate/climate_point.h"
#include "worldgen_core/climate/climate_quantize.h"

namespace vrl::wg {
namespace {

TEST(ClimateQuantize, GoesThroughFloatAndTruncates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    double value;
    std::int64_t expected;
  } cases[] = {
      {0.5, 5000},
      {-0.7799, -7799},
      // float(-0.45) * 10000 rounds to -4500 in float; in double it would
      // be -4499.99988 and truncate to -4499.
      {-0.45, -4500},
      {0.00019999, 1},  // truncation toward zero, not rounding
      {-0.00019999, -1},
      {0.12345678, 1234},
      {2.0, 20000},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {1e30, kMax},
      {-1e30, kMin},
  };
  // NaN must give 0, and values too large for 64 bits must saturate by sign, so 1e30 ends at the
  // same maximum as infinity.
  for (const auto& c : cases) EXPECT_EQ(quantize_climate_value(c.value), c.expected) << c.value;
}

TEST(ClimateQuantize, TargetHasZeroSeventhCoordinate) {
  const TargetPoint target{0.1, -0.2, 0.3, -0.4, 0.5, -0.6};
  const QuantizedTarget expected{1000, -2000, 3000, -4000, 5000, -6000, 0};
  // A TargetPoint has six values; the seventh is the offset dimension, where a target sits at 0.
  EXPECT_EQ(quantize_target(target), expected);
}

TEST(ClimateParameterPoint, ReadsNumbersPairsAndFallsBackToZero) {
  // A number fills both ends; an array fills min from its first element and max from its second.
  // Absent or non-numeric elements read as 0 and extra ones are ignored, so ["x", 0.3, 9] gives
  // {0.0, 0.3}. Numeric strings aren't converted.
  const struct {
    const char* text;
    ClimateInterval temperature;
    double offset;
  } cases[] = {
      {R"({"temperature": 0.25, "offset": 0.5})", {0.25, 0.25}, 0.5},
      {R"({"temperature": [-0.5, 0.75]})", {-0.5, 0.75}, 0.0},
      {R"({"temperature": [0.5]})", {0.5, 0.0}, 0.0},
      {R"({"temperature": []})", {0.0, 0.0}, 0.0},
      {R"({"temperature": ["x", 0.3, 9]})", {0.0, 0.3}, 0.0},
      {R"({"temperature": "0.4", "offset": "1"})", {0.0, 0.0}, 0.0},
      {R"({"temperature": 2, "offset": 1})", {2.0, 2.0}, 1.0},
      {R"([0.1, 0.2])", {0.0, 0.0}, 0.0},
      {R"(null)", {0.0, 0.0}, 0.0},
  };
  for (const auto& c : cases) {
    const ClimateParameterPoint point = parse_climate_point(json::SortedJson::parse(c.text));
    EXPECT_EQ(point.temperature.min, c.temperature.min) << c.text;
    EXPECT_EQ(point.temperature.max, c.temperature.max) << c.text;
    EXPECT_EQ(point.offset, c.offset) << c.text;
    // Keys absent from every case must stay at zero.
    EXPECT_EQ(point.humidity.min, 0.0) << c.text;
    EXPECT_EQ(point.weirdness.max, 0.0) << c.text;
  }
}

TEST(ClimateParameterPoint, ReadsEachKeyIntoItsOwnField) {
  const ClimateParameterPoint point = parse_climate_point(json::SortedJson::parse(
      R"({"temperature":[1,2],"humidity":[3,4],"continentalness":[5,6],"erosion":[7,8],
          "depth":[9,10],"weirdness":[11,12],"offset":13})"));
  const ClimateInterval intervals[] = {point.temperature, point.humidity, point.continentalness,
                                       point.erosion,     point.depth,    point.weirdness};
  // All 13 inputs differ, so a swapped field or end shows up: continentalness (d = 2) must hold 5
  // and 6.
  for (int d = 0; d < 6; ++d) {
    EXPECT_EQ(intervals[d].min, 2 * d + 1);
    EXPECT_EQ(intervals[d].max, 2 * d + 2);
  }
  EXPECT_EQ(point.offset, 13.0);
}

}  // namespace
}  // namespace vrl::wg
