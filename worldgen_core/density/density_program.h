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
// its last position's value instead.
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
  // into position_memos or column_memos.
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

// Four quart columns, chosen by the low bits of the quart coordinates, when
// the argument is pure; otherwise only the first is used.
struct FlatCacheCell {
  struct Column {
    bool valid = false;
    std::int32_t quart_x = 0, quart_z = 0;
    double value = 0.0;
  };
  std::array<Column, 4> columns;
  bool four_columns = false;
};
// The last position at which a shared pure node was evaluated, compared bit
// for bit.
struct PositionMemo {
  std::uint64_t x = 0, y = 0, z = 0;
  double value = 0.0;
  bool valid = false;
};
// The values of a y-independent node in the last four columns (x, z),
// compared bit for bit; replaced in turn.
struct ColumnMemo {
  struct Entry {
    std::uint64_t x = 0, z = 0;
    double value = 0.0;
    bool valid = false;
  };
  std::array<Entry, 4> entries;
  std::uint8_t next = 0;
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

// The last bounds the column bounds worked out for a node that several
// parents name, within one query: a graph that names a node twice (or a
// chain of such nodes) bounds it once, not once per path.
struct SharedBoundMemo {
  struct Entry {
    std::uint64_t query = 0;  // 0: never filled
    std::array<std::uint64_t, 4> key{};  // x, z, lowest and highest y, bit for bit
    double lo = 0.0, hi = 0.0;
  };
  Entry interval;  // the whole interval
  Entry upper;     // an upper bound alone; lo holds 1 when only its sign was asked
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
  // Beside corner_memos, same slots; filled by the column bounds.
  std::vector<CornerBoundMemo> corner_bound_memos;
  std::vector<PositionMemo> position_memos;
  // Set by the analysis: for every node, its index into shared_bound_memos
  // plus one, or 0 when fewer than two parents name it.
  std::vector<std::uint32_t> shared_bound_slot;
  std::vector<SharedBoundMemo> shared_bound_memos;
  std::uint64_t bound_query = 0;
  std::vector<ColumnMemo> column_memos;
  // Set by the analysis: for every node, the node that computes its value
  // (itself, or an identical pure node compiled elsewhere, whose memos it
  // then shares). Children always point at canonical nodes; roots held
  // outside the program go through canonical_node.
  std::vector<DensityNodeId> canonical;
  // Set by the analysis: whether each node is pure in the noise chunk, so
  // that leaving it unevaluated cannot change a later value.
  std::vector<bool> pure_in_chunk;
  // How many nodes the last analysis covered; compiling more redoes it.
  std::size_t analysed_node_count = 0;
};

inline DensityNodeId canonical_node(const DensityProgram& program, DensityNodeId id) {
  return id < program.canonical.size() ? program.canonical[id] : id;
}

// The analysis described above; density_compute runs it when nodes were
// added since the last run.
void prepare_density_program(DensityProgram& program);

}  // namespace vrl::wg
