#pragma once
// The climate region of one biome entry and the climate at one position.
#include <array>
#include <cstdint>

#include "platform/json_fwd.h"

namespace vrl::wg {

// One parameter interval, as read.
struct ClimateInterval {
  double min = 0.0;
  double max = 0.0;
};

// The region where a biome applies, in the reading order of the lists.
struct ClimateParameterPoint {
  ClimateInterval temperature;
  ClimateInterval humidity;
  ClimateInterval continentalness;
  ClimateInterval erosion;
  ClimateInterval depth;
  ClimateInterval weirdness;
  double offset = 0.0;
};

// The six climate values sampled at a position, stored as computed.
struct TargetPoint {
  double temperature = 0.0;
  double humidity = 0.0;
  double continentalness = 0.0;
  double erosion = 0.0;
  double depth = 0.0;
  double weirdness = 0.0;
};

// The search space has seven dimensions: the six climate parameters and
// the offset, against which every target sits at 0.
inline constexpr int kClimateDimensions = 7;

// A target as the search compares it: the six quantised values and 0.
using QuantizedTarget = std::array<std::int64_t, kClimateDimensions>;

QuantizedTarget quantize_target(const TargetPoint& target);

// Never fails: anything unreadable counts as 0.
ClimateParameterPoint parse_climate_point(const json::SortedJson& value);

}  // namespace vrl::wg
