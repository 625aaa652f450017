/*
 * Prepares both sides of the climate search: sampled values become fixed-point targets, and JSON
 * becomes parameter regions. Regions stay in doubles here, while targets are quantised at once, so
 * 0.5 becomes 5000.
 */
#include "worldgen_core/climate/climate_point.h"

#include "platform/json_io.h"
#include "worldgen_core/climate/climate_quantize.h"

namespace vrl::wg {

QuantizedTarget quantize_target(const TargetPoint& target) {
  return {quantize_climate_value(target.temperature),
          quantize_climate_value(target.humidity),
          quantize_climate_value(target.continentalness),
          quantize_climate_value(target.erosion),
          quantize_climate_value(target.depth),
          quantize_climate_value(target.weirdness),
          0};
}

namespace {

double number_or_zero(const json::SortedJson& value) { return value.is_number() ? value.get<double>() : 0.0; }

// A lone number n is the interval [n, n]; a missing key or another kind of value gives [0, 0].
ClimateInterval read_interval(const json::SortedJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return {};
  const json::SortedJson& value = *found;
  if (value.is_number()) {
    const double n = value.get<double>();
    return {n, n};
  }
  if (value.is_array()) {
    ClimateInterval interval;
    // Elements past the second are ignored and the order is not checked. A one-element array sets
    // the minimum alone: [0.3] gives min 0.3 and max 0.
    if (!value.empty()) interval.min = number_or_zero(value[0]);
    if (value.size() >= 2) interval.max = number_or_zero(value[1]);
    return interval;
  }
  return {};
}

}  // namespace

ClimateParameterPoint parse_climate_point(const json::SortedJson& value) {
  ClimateParameterPoint point;
  if (!value.is_object()) return point;
  point.temperature = read_interval(value, "temperature");
  point.humidity = read_interval(value, "humidity");
  point.continentalness = read_interval(value, "continentalness");
  point.erosion = read_interval(value, "erosion");
  point.depth = read_interval(value, "depth");
  point.weirdness = read_interval(value, "weirdness");
  const auto offset = value.find("offset");
  // The offset is a plain number, so an array here counts as 0.
  if (offset != value.end()) point.offset = number_or_zero(*offset);
  return point;
}

}  // namespace vrl::wg
