/*
 * Flattens a spline tree into the program's arrays and works out the output bounds from the leaves
 * up. spline_build compiles the coordinate, reserves a run of points, fills it by recursion and
 * only then appends the spline's own entry and calls spline_min_max. Nested splines therefore have
 * their bounds before their parent needs them. The locations, derivatives and values arrays share
 * one index and must grow together.
 */
#include "worldgen_core/density/spline_build.h"

#include <limits>

#include "worldgen_core/density/density_math.h"

namespace vrl::wg {

namespace {

using density_math::java_max;
using density_math::java_min;

struct ValueBounds {
  float minimum;
  float maximum;
};

// A negative spline index marks a constant, whose bounds are the constant twice; 0 is already a
// real entry.
ValueBounds value_bounds(const DensityProgram& program, const SplinePointValue& value) {
  if (value.spline < 0) return {value.constant, value.constant};
  const CompiledSpline& spline = program.splines[static_cast<std::size_t>(value.spline)];
  return {spline.minimum, spline.maximum};
}

// The game's extension beyond the end points: a zero derivative keeps the
// value unchanged.
float linear_extend(float coordinate, float location, float value, float derivative) {
  return derivative == 0.0f ? value : value + derivative * (coordinate - location);
}

}  // namespace

Result<SplinePointValue> spline_build(const CubicSpline& spline, const CoordinateCompiler& compile_coordinate,
                                      DensityProgram& program) {
  if (spline.is_constant) return SplinePointValue{static_cast<float>(spline.constant), -1};
  auto coordinate = compile_coordinate(*spline.coordinate);
  if (!coordinate) return fail(std::move(coordinate.error()));
  const std::size_t count = spline.locations.size();
  CompiledSpline built;
  built.coordinate = *coordinate;
  // Taken after the coordinate is compiled, since that step may append points of its own to the
  // same program.
  built.first_point = static_cast<std::uint32_t>(program.spline_values.size());
  built.point_count = static_cast<std::uint32_t>(count);
  // Reserve this spline's points first so that they stay contiguous.
  for (std::size_t i = 0; i < count; ++i) {
    program.spline_locations.push_back(static_cast<float>(spline.locations[i]));
    program.spline_derivatives.push_back(static_cast<float>(spline.derivatives[i]));
    program.spline_values.emplace_back();
  }
  for (std::size_t i = 0; i < count; ++i) {
    auto value = spline_build(*spline.values[i], compile_coordinate, program);
    if (!value) return fail(std::move(value.error()));
    // Indexed afresh through the vector: the recursion may have grown it, so a reference or
    // pointer taken before the call could dangle.
    program.spline_values[built.first_point + i] = *value;
  }
  const auto index = static_cast<std::int32_t>(program.splines.size());
  program.splines.push_back(built);
  spline_min_max(program, static_cast<std::uint32_t>(index));
  return SplinePointValue{0.0f, index};
}

// Needs at least one point, as last would wrap round on zero, and the coordinate node's lower and
// upper already set. The raw pointers hold because nothing is appended to the program here.
void spline_min_max(DensityProgram& program, std::uint32_t index) {
  CompiledSpline& spline = program.splines[index];
  const float* locations = &program.spline_locations[spline.first_point];
  const float* derivatives = &program.spline_derivatives[spline.first_point];
  const SplinePointValue* values = &program.spline_values[spline.first_point];
  const std::uint32_t last = spline.point_count - 1;
  const auto coordinate_min = static_cast<float>(program.nodes[spline.coordinate].lower);
  const auto coordinate_max = static_cast<float>(program.nodes[spline.coordinate].upper);
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  const auto extend_bounds = [&](std::uint32_t k, float coordinate) {
    const ValueBounds bounds = value_bounds(program, values[k]);
    const float a = linear_extend(coordinate, locations[k], bounds.minimum, derivatives[k]);
    const float b = linear_extend(coordinate, locations[k], bounds.maximum, derivatives[k]);
    lo = java_min(lo, java_min(a, b));
    hi = java_max(hi, java_max(a, b));
  };
  // Beyond an end point the spline goes on as a line, so the farthest coordinate gives the
  // extreme. With location 0, value 0, derivative 5 and a coordinate minimum of -1, the bound
  // reaches -5.
  if (coordinate_min < locations[0]) extend_bounds(0, coordinate_min);
  if (coordinate_max > locations[last]) extend_bounds(last, coordinate_max);
  for (std::uint32_t k = 0; k <= last; ++k) {
    const ValueBounds bounds = value_bounds(program, values[k]);
    lo = java_min(lo, bounds.minimum);
    hi = java_max(hi, bounds.maximum);
  }
  for (std::uint32_t k = 0; k < last; ++k) {
    // With both slopes zero the segment runs between its end values, which the loop above has
    // covered.
    if (derivatives[k] == 0.0f && derivatives[k + 1] == 0.0f) continue;
    const ValueBounds left = value_bounds(program, values[k]);
    const ValueBounds right = value_bounds(program, values[k + 1]);
    const float q = left.minimum, r = left.maximum, s = right.minimum, t = right.maximum;
    const float p = locations[k + 1] - locations[k];
    const float w = derivatives[k] * p;
    const float x = derivatives[k + 1] * p;
    const float y = java_min(q, s);
    const float z = java_max(r, t);
    // The cubic's departure from the straight line is weighted by t * (1 - t), at most 0.25. For
    // values 0 and 1 one unit apart with derivatives 5 and 0, aa = ab = 4 and ac = ad = 1, so the
    // segment gives 0.25 and 2 as its candidates for lo and hi. Regrouping these float sums could
    // change the rounding.
    const float aa = q + (w - t);
    const float ab = r + (w - s);
    const float ac = (s - x) - r;
    const float ad = (t - x) - q;
    lo = java_min(lo, y + 0.25f * java_min(aa, ac));
    hi = java_max(hi, z + 0.25f * java_max(ab, ad));
  }
  spline.minimum = lo;
  spline.maximum = hi;
}

}  // namespace vrl::wg
