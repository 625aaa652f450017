#pragma once
// The parsed cubic spline of a "spline" density function: a constant, or
// points along a coordinate (a density function) whose values may be splines
// again. Evaluation happens on the compiled form (density_program.h), where
// the game's single-precision arithmetic is applied.
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/density/density_function.h"

namespace vrl::wg {

struct CubicSpline {
  bool is_constant = true;
  double constant = 0.0;  // the number as read; compilation rounds it to single precision
  // Multipoint: the three lists have the same length, at least 1.
  DensityRef coordinate;
  std::vector<double> locations;  // each holds a single-precision number
  std::vector<SplineRef> values;
  std::vector<double> derivatives;  // each holds a single-precision number
};

// Reads the value under "spline". Fails only with the density parser's
// errors (from a coordinate), passed up unchanged.
Result<SplineRef> spline_parse(const json::SortedJson& value, bool mdf_mode);

}  // namespace vrl::wg
