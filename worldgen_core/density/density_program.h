#pragma once
// A compiled density graph as flat data: nodes in one array, children by
// index, numeric fields inline, noises, splines and cache cells in side
// tables. Evaluation (density_eval.h) is one switch over the node kind with
// no virtual calls and no allocation on the hot path.
//
// Node layout per kind (`child` in the argument order of the parsed kind,
// `value` the numeric fields, `op` the kind's operation/mode/axis/mapper/
// metric, `slot` an index into the side table named):
//   constant            value[0] = the value
//   old_blended_noise   slot -> blended_noises
//   flat_cache, cache_2d, cache_once
//                       child[0]; slot -> flat_cells / cells_2d / cells_once
//   cache_all_in_cell, blend_density   child[0]
//   interpolated        child[0]; value[0] = cell width, value[1] = cell height;
//                       slot -> corner_memos
//   noise               value[0] = xz scale, value[1] = y scale; slot -> normal_noises
//   shifted_noise       child[0..2] = shift x, y, z; value[0..1] as noise; slot
//   shift_noise         op = ShiftMode; slot -> normal_noises
//   end_islands         slot -> simplex_noises
//   find_top_surface    child[0] = density, child[1] = upper bound;
//                       value[0] = lower bound, value[1] = cell height
//   weird_scaled_sampler  op = RarityMapper; child[0] = input; slot -> normal_noises
//   range_choice        child[0..2] = input, in range, out of range;
//                       value[0] = min inclusive, value[1] = max exclusive
//   clamp               child[0]; value[0] = min, value[1] = max
//   unary, math_unary   op; child[0]
//   two_operand, math_two_operand   op; child[0], child[1]
//   spline              slot -> splines
//   y_clamped_gradient  value[0..3] = from y, to y, from value, to value
//   coordinate          op = Axis
//   axis_clamped_gradient  op = Axis; value[0..3] = from, to, from value, to value
//   distance, dot_product  op = DistanceMetric; slot -> lists
//   or_else             child[0] = argument, child[1] = fallback
//   shifted_input       child[0] = argument, child[1..3] = shift x, y, z
// Every node carries its value bounds, fixed at compilation.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "worldgen_core/density/corner_memo.h"
#include "worldgen_core/density/density_function.h"
#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/simplex_noise.h"

namespace vrl::wg {

using DensityNodeId = std::uint32_t;

struct CompiledNode {
  DensityKind kind = DensityKind::constant;
  std::uint8_t op = 0;
  std::uint32_t slot = 0;
  std::array<DensityNodeId, 4> child{};
  std::array<double, 4> value{};
  double lower = 0.0;
  double upper = 0.0;
};

// One multipoint spline; constant splines appear only as point values.
struct CompiledSpline {
  DensityNodeId coordinate = 0;
  std::uint32_t first_point = 0;
  std::uint32_t point_count = 0;
  float minimum = 0.0f;
  float maximum = 0.0f;
};

// A point's value: a constant or a nested multipoint spline.
struct SplinePointValue {
  float constant = 0.0f;
  std::int32_t spline = -1;  // index into splines, -1 for a constant
};

struct DensityList {
  std::uint32_t first_begin = 0, first_count = 0;
  std::uint32_t second_begin = 0, second_count = 0;
};

struct FlatCacheCell {
  bool valid = false;
  std::int32_t quart_x = 0, quart_z = 0;
  double value = 0.0;
};
struct Cache2dCell {
  bool valid = false;
  double x = 0.0, z = 0.0;
  double value = 0.0;
};
struct CacheOnceCell {
  bool valid = false;
  double x = 0.0, y = 0.0, z = 0.0;
  double value = 0.0;
};

struct DensityProgram {
  std::vector<CompiledNode> nodes;

  std::vector<NormalNoiseHandle> normal_noises;
  std::vector<std::unique_ptr<BlendedNoise>> blended_noises;
  std::vector<SimplexNoiseHandle> simplex_noises;

  std::vector<CompiledSpline> splines;
  std::vector<float> spline_locations;
  std::vector<float> spline_derivatives;
  std::vector<SplinePointValue> spline_values;

  std::vector<DensityNodeId> list_nodes;
  std::vector<DensityList> lists;

  // Caches: mutated by evaluation, so a program belongs to one thread.
  std::vector<FlatCacheCell> flat_cells;
  std::vector<Cache2dCell> cells_2d;
  std::vector<CacheOnceCell> cells_once;
  std::vector<CornerMemo> corner_memos;
};

}  // namespace vrl::wg
