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
//                       child[0]; slot -> the scratch's flat / 2d / once cells
//   cache_all_in_cell, blend_density   child[0]
//   interpolated        child[0]; value[0] = cell width, value[1] = cell height;
//                       slot -> the scratch's corner memos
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
//
// A compiled program never changes while it is evaluated: threads share it
// read-only, and each evaluates with its own DensityScratch
// (density_scratch.h), which holds every cache and memo named below.
//
// Before evaluation the program is analysed once (prepare_density_program).
// Nodes whose value depends only on the position ("pure": no cache_2d that
// could be read at another y) may keep memos, which give the very values of
// a plain evaluation:
// - a pure node whose value does not depend on y (a 2D noise, say) and that
//   sits below a y-dependent parent keeps its value for the last four
//   columns (x, z), so a column or the corners of a cell compute it once;
// - a pure node that several parents share keeps its last position's value,
//   so a function named twice in one formula is computed once per position;
// - flat caches over pure arguments keep four quart columns instead of one.
// Each evaluation mode (below) has memos of its own, chosen for it: the
// markers give other values in the other mode, and as a single point they
// keep nothing themselves, so a marker that several parents share keeps
// its last position's value instead. A single point evaluated through its
// plan (density_plan.h) computes each node once per evaluation and keeps
// only the column memos across evaluations. In the noise chunk its plan
// runs the same rules as straight code.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "worldgen_core/density/density_function.h"
#include "worldgen_core/density/density_plan.h"
#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/simplex_noise.h"

namespace vrl::wg {

using DensityNodeId = std::uint32_t;

enum class MemoKind : std::uint8_t { none, position, column };

// How evaluation treats the game's noise-chunk markers (flat_cache,
// cache_2d, cache_once, interpolated).
enum class DensityEvalMode : std::uint8_t {
  // Inside the game's noise chunk: flat_cache reads the quart column at y 0,
  // interpolated nodes interpolate between their cell corners, cache_2d and
  // cache_once keep their last key.
  noise_chunk,
  // The game's query of one position outside a noise chunk: every marker
  // passes through to its argument at the position itself.
  single_point,
};

struct CompiledNode {
  DensityKind kind = DensityKind::constant;
  std::uint8_t op = 0;
  std::uint32_t slot = 0;
  // Set by the analysis, per DensityEvalMode: the memo kind and its index
  // into the scratch's position or column memos.
  std::array<MemoKind, 2> memo_kind{};
  std::array<std::uint32_t, 2> memo{};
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

struct DensityProgram {
  std::vector<CompiledNode> nodes;

  std::vector<NormalNoiseHandle> normal_noises;
  std::vector<std::shared_ptr<const BlendedNoise>> blended_noises;
  std::vector<SimplexNoiseHandle> simplex_noises;

  std::vector<CompiledSpline> splines;
  std::vector<float> spline_locations;
  std::vector<float> spline_derivatives;
  std::vector<SplinePointValue> spline_values;

  std::vector<DensityNodeId> list_nodes;
  std::vector<DensityList> lists;

  // How many cache cells of each kind evaluation needs (a DensityScratch
  // holds them): slots of flat_cache, cache_2d, cache_once and interpolated
  // nodes, set by compilation.
  std::uint32_t flat_cache_count = 0;
  std::uint32_t cache_2d_count = 0;
  std::uint32_t cache_once_count = 0;
  std::uint32_t interpolated_count = 0;
  // Set by the analysis: per flat_cache slot, whether its argument is pure,
  // so that its cell may keep four quart columns instead of one (bytes, not
  // bits: evaluation reads it at every flat cache).
  std::vector<std::uint8_t> flat_four_columns;
  // Set by the analysis: how many memos of each kind the nodes name.
  std::uint32_t position_memo_count = 0;
  std::uint32_t column_memo_count = 0;
  // Set by the analysis: for every node, its index into the scratch's
  // shared bound memos plus one, or 0 when fewer than two parents name it.
  std::vector<std::uint32_t> shared_bound_slot;
  std::uint32_t shared_bound_count = 0;
  // Set by the analysis: for every node, the node that computes its value
  // (itself, or an identical pure node compiled elsewhere, whose memos it
  // then shares). Children always point at canonical nodes; roots held
  // outside the program go through canonical_node.
  std::vector<DensityNodeId> canonical;
  // Set by the analysis: whether each node is pure in the noise chunk, so
  // that leaving it unevaluated cannot change a later value.
  std::vector<bool> pure_in_chunk;
  // Set by the analysis: whether each node's single-point value is the same
  // at every finite y.
  std::vector<bool> y_independent_as_point;
  // Nodes that callers evaluate by themselves (the router's functions), set
  // by compilation: each gets a block of its own in both plans, as does
  // every node that nothing names. Others evaluate through the node
  // evaluator.
  std::vector<DensityNodeId> entry_nodes;
  // Set by the analysis: the single-point and the noise-chunk form
  // (density_plan.h).
  DensityPlan point_plan;
  DensityPlan chunk_plan;
  // How many nodes the last analysis covered; compiling more redoes it.
  std::size_t analysed_node_count = 0;
  // Set by the first analysis, distinct for every program (and kept when
  // the program moves): what a scratch tells programs apart by.
  std::uint64_t identity = 0;
};

inline DensityNodeId canonical_node(const DensityProgram& program, DensityNodeId id) {
  return id < program.canonical.size() ? program.canonical[id] : id;
}

// The analysis described above. Compilation runs it before it hands a
// program out; compiling more nodes into the program runs it again.
void prepare_density_program(DensityProgram& program);

// Whether the node gives the same bits as a single point and in the noise
// chunk at every block position whose x and z are multiples of 4 inside the
// 32-bit range and whose y is finite: nothing below it interpolates or moves
// the position, and every flat cache and cache_2d below it has an argument
// that does not depend on y (the flat cache then reads the position's own
// column, the cache_2d any y of it alike). The program must be prepared.
bool single_point_matches_chunk_at_quarts(const DensityProgram& program, std::uint32_t root);

}  // namespace vrl::wg
