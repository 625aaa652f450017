/*
 * Turns spline JSON into a tree of CubicSpline nodes, calling itself for each point's value. A
 * plain number is a constant; anything else has its coordinate parsed before its points are looked
 * at, so a bad coordinate is an error even when there are no points. Errors from any depth end the
 * whole parse.
 */
#include <cmath>

#include "platform/json_io.h"
#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/density_parse.h"

namespace vrl::wg {

namespace {

const json::SortedJson& null_json() {
  // Static, so that the references handed out by member_or_null stay valid after the call.
  static const json::SortedJson null_value;
  return null_value;
}

const json::SortedJson& member_or_null(const json::SortedJson& object, std::string_view key) {
  if (!object.is_object()) return null_json();
  auto it = object.find(key);
  return it == object.end() ? null_json() : *it;
}

// A number rounded to single precision and held as a double; 0 otherwise.
double single_precision_or_zero(const json::SortedJson& value) {
  if (!value.is_number()) return 0.0;
  return static_cast<double>(static_cast<float>(value.get<double>()));
}

}  // namespace

Result<SplineRef> spline_parse(const json::SortedJson& value, bool mdf_mode) {
  auto spline = std::make_shared<CubicSpline>();
  if (value.is_number()) {
    spline->constant = value.get<double>();
    return spline;
  }
  auto coordinate = parse_density_function(member_or_null(value, "coordinate"), mdf_mode);
  if (!coordinate) return fail(std::move(coordinate.error()));
  const json::SortedJson& points = member_or_null(value, "points");
  if (!points.is_array() || points.empty()) return spline;  // the constant 0
  spline->is_constant = false;
  spline->coordinate = std::move(*coordinate);
  for (const auto& point : points) {
    // Each point adds one entry to locations, derivatives and values, which spline_build reads by
    // a common index. Missing numbers become 0 so the lists stay in step.
    spline->locations.push_back(single_precision_or_zero(member_or_null(point, "location")));
    spline->derivatives.push_back(single_precision_or_zero(member_or_null(point, "derivative")));
    // A missing value arrives as null, which is not a number and so takes the coordinate path of
    // the nested call.
    auto nested = spline_parse(member_or_null(point, "value"), mdf_mode);
    if (!nested) return fail(std::move(nested.error()));
    spline->values.push_back(std::move(*nested));
  }
  return spline;
}

}  // namespace vrl::wg
