#pragma once
// Building a parsed spline into the flat program, in the game's single
// precision: locations, derivatives and constant values become floats, and
// each multipoint spline gets its output bounds.
#include <functional>

#include "platform/result.h"
#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

using CoordinateCompiler = std::function<Result<DensityNodeId>(const DensityFunction&)>;

// The built spline as a point value: a constant, or the index of its
// multipoint entry in program.splines. Coordinates are compiled through
// `compile_coordinate`, values one after the other in list order.
Result<SplinePointValue> spline_build(const CubicSpline& spline, const CoordinateCompiler& compile_coordinate,
                                      DensityProgram& program);

// Fills the minimum and maximum of a built multipoint spline from its
// coordinate's bounds and its values' bounds (which must be filled).
void spline_min_max(DensityProgram& program, std::uint32_t spline);

}  // namespace vrl::wg
