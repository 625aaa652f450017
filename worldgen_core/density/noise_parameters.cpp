/*
 * Reads a noise's first octave and amplitudes from JSON, leaving defaults where a field is missing
 * or of the wrong type.
 */
#include "worldgen_core/density/noise_parameters.h"

#include <cmath>
#include <limits>

#include "platform/json_io.h"

namespace vrl::wg {

std::int32_t floor_to_int32_saturating(double v) {
  // NaN and out-of-range values are caught before the cast, which is undefined for them. So -7.5
  // gives -8 and 1e12 gives 2147483647.
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(f);
}

NoiseParameters parse_noise_parameters(const json::SortedJson& value) {
  NoiseParameters parameters;
  if (!value.is_object()) return parameters;
  if (auto it = value.find("firstOctave"); it != value.end() && it->is_number()) {
    parameters.first_octave = floor_to_int32_saturating(it->get<double>());
  }
  if (auto it = value.find("amplitudes"); it != value.end() && it->is_array()) {
    parameters.amplitudes.reserve(it->size());
    for (const auto& element : *it) {
      // A non-number keeps its place as 0.0, so later amplitudes stay at their index: [1, "a", 2]
      // becomes 1, 0, 2.
      parameters.amplitudes.push_back(element.is_number() ? element.get<double>() : 0.0);
    }
  }
  return parameters;
}

}  // namespace vrl::wg
