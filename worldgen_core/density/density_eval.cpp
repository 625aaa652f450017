/*
 * Computes the value of a compiled density function at a position, either as a single point, where
 * markers pass straight through, or in a noise chunk, where they keep values in the scratch. The
 * entry points at the end fit the scratch to the program, resolve the canonical root and run its
 * planned block in PointRunner or ChunkRunner. A root without a block goes to Evaluator, which
 * walks the nodes recursively and also takes the kinds the plans hand back. The free helpers hold
 * the rules these three share, so that they agree on values. All of them write to the scratch
 * without locking, so one scratch must not serve two threads at once.
 */
#include "worldgen_core/density/density_eval.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "worldgen_core/density/density_math.h"
#include "worldgen_core/noise/end_islands.h"
#include "worldgen_core/random/java_math.h"

namespace vrl::wg {

namespace {

using density_math::cell_fraction;
using density_math::java_max;
using density_math::java_min;

// The form of the expression fixes its rounding: at t = 1 it may miss b by a bit, which is one
// reason interpolate_in_cell answers an exact side from the corner itself.
inline double lerp(double t, double a, double b) { return t * (b - a) + a; }

// wrap_to_int32 without the remainder for values inside the 32-bit range,
// where truncation alone gives the same integer. The hardware truncation
// answers INT32_MIN for everything it cannot represent (and for the few
// values that truncate to it), which the remainder then settles.
inline std::int32_t wrap_block(double v) {
#if defined(__SSE2__)
  const std::int32_t truncated = _mm_cvttsd_si32(_mm_set_sd(v));
  if (truncated != std::numeric_limits<std::int32_t>::min()) [[likely]]
    return truncated;
#else
  // The bounds are open because truncation drops the fraction: -2147483648.5 still becomes
  // INT32_MIN. NaN fails both tests and goes on to wrap_to_int32.
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
#endif
  return wrap_to_int32(v);
}

CellPlace cell_place(double v, double size) {
  // Floor keeps cells aligned below zero: with size 4, v = 5 lies in the cell starting at 4 and v
  // = -1 in the one starting at -4.
  const double origin = std::floor(v / size) * size;
  return {origin, cell_fraction(v, size, origin)};
}

// Memo keys are compared as bits, so 0.0 and -0.0 are different positions, while a NaN matches the
// same NaN.
inline bool same_bits(double a, std::uint64_t b) { return std::bit_cast<std::uint64_t>(a) == b; }

// A shared pure node: its last position's value, or evaluate().
template <typename Evaluate>
double through_position_memo(std::vector<PositionMemo>& memos, std::uint32_t index, double x, double y, double z,
                             Evaluate&& evaluate) {
  const PositionMemo& memo = memos[index];
  if (memo.valid && same_bits(x, memo.x) && same_bits(y, memo.y) && same_bits(z, memo.z)) return memo.value;
  const double value = evaluate();
  // The entry is written whole after evaluate() has returned, so whatever nested evaluations did
  // to the memos meanwhile, position and value belong together.
  memos[index] = {std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(z),
                  value, true};
  return value;
}

// A y-independent node: its value in one of the last four columns, or
// evaluate().
template <typename Evaluate>
double through_column_memo(std::vector<ColumnMemo>& memos, std::uint32_t index, double x, double y, double z,
                           Evaluate&& evaluate) {
  // With an infinite or NaN y, even a term such as y * 0 turns into NaN, so the value may no
  // longer be independent of y and is neither looked up nor kept.
  if (!std::isfinite(y)) return evaluate();
  const auto xb = std::bit_cast<std::uint64_t>(x);
  const auto zb = std::bit_cast<std::uint64_t>(z);
  for (const ColumnMemo::Entry& entry : memos[index].entries) {
    if (entry.valid && entry.x == xb && entry.z == zb) return entry.value;
  }
  const double value = evaluate();
  ColumnMemo& memo = memos[index];
  // The four entries are replaced in turn: after entry 3, (3 + 1) & 3 leads back to 0, the one
  // stored longest ago. A hit does not change that order.
  memo.entries[memo.next] = {xb, zb, value, true};
  memo.next = static_cast<std::uint8_t>((memo.next + 1) & 3);
  return value;
}

// The rules of the kinds that both evaluators compute alike.
using density_math::shift_noise_value;

// Adds a sampler without corner memo to the shared rule. PointRunner calls the shared rule with a
// sampler of its own.
inline double shift_noise_value(const NormalNoise& noise, ShiftMode mode, double x, double y, double z) {
  return shift_noise_value(mode, x, y, z, [&](double at_x, double at_y, double at_z) {
    return normal_noise_sample(noise, at_x, at_y, at_z);
  });
}

// Runs from value[2] at y = value[0] to value[3] at y = value[1] and stays flat outside. From 0 to
// 100 with values 1 and -1, y = 25 gives t = 0.25 and 0.5, and y = 150 gives -1. The bounds may
// also descend, as t then grows with falling y.
inline double y_clamped_gradient_value(const CompiledNode& node, double y) {
  const double t = (y - node.value[0]) / (node.value[1] - node.value[0]);
  if (t < 0.0) return node.value[2];
  if (t > 1.0) return node.value[3];
  return node.value[2] + t * (node.value[3] - node.value[2]);
}

inline double coordinate_value(const CompiledNode& node, double x, double y, double z) {
  const auto axis = static_cast<Axis>(node.op);
  return axis == Axis::x ? x : (axis == Axis::y ? y : z);
}

inline double axis_clamped_gradient_value(const CompiledNode& node, double x, double z) {
  const double c = static_cast<Axis>(node.op) == Axis::z ? z : x;
  const double from = node.value[0], to = node.value[1];
  // Equal ends would divide by zero; the answer is then the end value, whatever the coordinate.
  if (from == to) return node.value[3];
  double t = (c - from) / (to - from);
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return node.value[2] + t * (node.value[3] - node.value[2]);
}

// The position is divided by the rarity and the result multiplied by it: at rarity 2, x = 100
// samples at 50, and a noise of -0.3 gives 0.6.
inline double weird_scaled_value(const NormalNoise& noise, RarityMapper mapper, double input, double x, double y,
                                 double z) {
  const double r = density_math::rarity(mapper, input);
  return std::fabs(normal_noise_sample(noise, x / r, y / r, z / r)) * r;
}

// The first index whose location is greater than c, minus one.
inline std::int32_t interval_start(const float* locations, std::uint32_t n, float c) {
  std::uint32_t base = 0;
  std::uint32_t size = n;
  while (size > 0) {
    const std::uint32_t half = size / 2;
    const std::uint32_t mid = base + half;
    // Locations must ascend. For {0, 1, 3}, c = 1 ends with base 2 and answers 1, c = -1 answers
    // -1 and c = 5 answers 2. NaN is never less than a location, so it answers the last index.
    if (c < locations[mid]) {
      size = half;
    } else {
      base = mid + 1;
      size = size - half - 1;
    }
  }
  return static_cast<std::int32_t>(base) - 1;
}

// One multipoint spline in single precision, as the game computes it;
// `coordinate(node)` answers the value of a coordinate node.
template <typename Coordinate>
float spline_walk(const DensityProgram& program, std::uint32_t index, Coordinate& coordinate) {
  // The three point arrays run in parallel: one offset, first_point, finds the spline's locations,
  // derivatives and values.
  const CompiledSpline& s = program.splines[index];
  const float* locations = program.spline_locations.data() + s.first_point;
  const float* derivatives = program.spline_derivatives.data() + s.first_point;
  const SplinePointValue* values = program.spline_values.data() + s.first_point;
  // A negative index marks a constant value, any other a nested spline. Nested splines are walked
  // only for the one or two points the result needs, so coordinates used solely by the others are
  // never asked for.
  const auto point_value = [&](const SplinePointValue& value) {
    return value.spline < 0 ? value.constant
                            : spline_walk(program, static_cast<std::uint32_t>(value.spline), coordinate);
  };
  // The game casts the coordinate to single precision once.
  const auto c = static_cast<float>(coordinate(s.coordinate));
  const std::int32_t last = static_cast<std::int32_t>(s.point_count) - 1;
  const std::int32_t start = interval_start(locations, s.point_count, c);
  // Before the first location, or from the last one on, the spline continues as a straight line
  // with that point's derivative: with last location 1, value 0.5 and derivative 0.2, c = 2 gives
  // 0.7. A point must exist, since index 0 is read whenever start is negative.
  if (start < 0 || start == last) {
    const std::int32_t k = start < 0 ? 0 : last;
    const float v = point_value(values[k]);
    const float d = derivatives[k];
    // The test for a zero slope also keeps v when c is infinite, where 0 times infinity would give
    // NaN.
    return d == 0.0f ? v : v + d * (c - locations[k]);
  }
  const float l0 = locations[start];
  const float l1 = locations[start + 1];
  const float va = point_value(values[start]);
  const float vb = point_value(values[start + 1]);
  const float dl = l1 - l0;
  const float k = (c - l0) / dl;
  const float dv = vb - va;
  // A cubic through both points with the given slopes: p and q tell how far each end's slope
  // departs from the straight line, and their term vanishes at k = 0 and k = 1. From (0, 0) to (2,
  // 4) with zero slopes, c = 0.5 gives k = 0.25, p = -4, q = 4, base 1 and the result 0.625.
  // Regrouping the terms would change the rounding.
  const float p = derivatives[start] * dl - dv;
  const float q = dv - derivatives[start + 1] * dl;
  const float base = k * dv + va;
  return ((q - p) * k + p) * ((1.0f - k) * k) + base;
}

// The noise chunk's markers, for both evaluators: the cache cells' tests
// and the interpolation between cell corners.

// Where a flat cache reads: the block the position truncates to, its quart
// column and the column of the cell that keeps it.
struct FlatCacheKey {
  std::int32_t xi = 0, zi = 0;
  std::int32_t qx = 0, qz = 0;
  unsigned column = 0;
  // The quart column's corner, where the argument is asked at y 0.
  double block_x() const { return static_cast<double>(xi & ~3); }
  // Clearing the two low bits rounds down on both sides of zero: 5 gives 4 and -1 gives -4, the
  // corner of the same quart column that the shift by 2 finds.
  double block_z() const { return static_cast<double>(zi & ~3); }
};

inline FlatCacheKey flat_cache_key(const DensityProgram& program, const CompiledNode& node, double x, double z) {
  FlatCacheKey key;
  key.xi = wrap_block(x);
  key.zi = wrap_block(z);
  // The arithmetic shift rounds down, so block -1 lies in quart -1; a division by 4 would put it
  // into quart 0 together with blocks 0 to 3.
  key.qx = key.xi >> 2;
  key.qz = key.zi >> 2;
  // With four columns the parity of each quart coordinate picks the place: qx = 5, qz = 2 uses
  // column 1 and qx = 5, qz = 3 column 3. Four quart columns that form a square therefore never
  // displace one another. Otherwise the node has one place, column 0.
  key.column = program.flat_four_columns[node.slot] ? static_cast<unsigned>((key.qx & 1) | ((key.qz & 1) << 1)) : 0u;
  return key;
}

// Answers a pointer into the scratch, or null on a miss. The value must be read before the cell is
// written again.
inline const double* flat_cache_held(const DensityScratch& scratch, const CompiledNode& node, const FlatCacheKey& key) {
  const FlatCacheCell::Column& cached = scratch.flat_cells[node.slot].columns[key.column];
  return cached.valid && cached.quart_x == key.qx && cached.quart_z == key.qz ? &cached.value : nullptr;
}

inline void flat_cache_keep(DensityScratch& scratch, const CompiledNode& node, const FlatCacheKey& key, double value) {
  scratch.flat_cells[node.slot].columns[key.column] = {true, key.qx, key.qz, value};
}

// The height is no part of the key: whatever height filled the cell answers for the whole column.
// The comparison is by value, so 0.0 and -0.0 match and a NaN coordinate never hits.
inline const double* cache_2d_held(const DensityScratch& scratch, const CompiledNode& node, double x, double z) {
  const Cache2dCell& cell = scratch.cells_2d[node.slot];
  return cell.valid && cell.x == x && cell.z == z ? &cell.value : nullptr;
}

inline const double* cache_once_held(const DensityScratch& scratch, const CompiledNode& node, double x, double y,
                                     double z) {
  const CacheOnceCell& cell = scratch.cells_once[node.slot];
  return cell.valid && cell.x == x && cell.y == y && cell.z == z ? &cell.value : nullptr;
}

// The interpolated node's value at (x, y, z): x, then y, then z between the
// corners of its cell, each from the memo or `argument(x, y, z)`; an exact
// side skips the other corner.
template <typename Argument>
double interpolate_in_cell(CornerMemo& memo, const CompiledNode& node, double x, double y, double z,
                           Argument&& argument) {
  const double w = node.value[0];
  const double h = node.value[1];
  // A column asks at many heights with one x and z: their cell places
  // (a floor and two remainders each) are kept.
  const CellPlace px = memo.x_place(x, [&] { return cell_place(x, w); });
  const CellPlace pz = memo.z_place(z, [&] { return cell_place(z, w); });
  const double x0 = px.origin, z0 = pz.origin, fx = px.fraction, fz = pz.fraction;
  // The floor makes cells below zero start at their lower edge: with h = 8, y = -3 has level -1
  // and lies between y0 = -8 and y1 = 0.
  const double level = std::floor(y / h);
  const double y0 = level * h;
  const double fy = cell_fraction(y, h, y0);
  const double x1 = x0 + w, y1 = y0 + h, z1 = z0 + w;
  // The cell must be entered before the corners are looked up, because a corner's index only has
  // meaning relative to the entered cell.
  memo.enter_cell(x0, y0, y1, z0, CornerMemo::level_of(level));
  // Corner `index` of the entered cell (bit 0 its x side, bit 1 its y
  // side, bit 2 its z side).
  const auto corner = [&](unsigned index, double cx, double cy, double cz) {
    if (const double* known = memo.find(index, cx, cy, cz)) return *known;
    // The argument is asked at the corner, not at the position given to the node, so it may be
    // computed for blocks well away from the one wanted.
    const double value = argument(cx, cy, cz);
    memo.store(index, cx, cy, cz, value);
    return value;
  };
  // `side` holds the corners' y and z bits.
  const auto along_x = [&](unsigned side, double cy, double cz) {
    // A fraction of 0 or 1 lies on a side of the cell. Taking that corner directly saves
    // evaluations and gives its exact value, also where the other corner is infinite or NaN and a
    // lerp would spoil it.
    if (fx == 0.0) return corner(side, x0, cy, cz);
    if (fx == 1.0) return corner(side | 1u, x1, cy, cz);
    const double a = corner(side, x0, cy, cz);
    const double b = corner(side | 1u, x1, cy, cz);
    return lerp(fx, a, b);
  };
  const auto along_xy = [&](unsigned side, double cz) {
    if (fy == 0.0) return along_x(side, y0, cz);
    if (fy == 1.0) return along_x(side | 2u, y1, cz);
    const double a = along_x(side, y0, cz);
    const double b = along_x(side | 2u, y1, cz);
    return lerp(fy, a, b);
  };
  // Inside the cell eight corners are needed, on a face four, on an edge two and at a corner one.
  // Along z the second side adds bit 2, hence the 4.
  if (fz == 0.0) return along_xy(0u, z0);
  if (fz == 1.0) return along_xy(4u, z1);
  const double a = along_xy(0u, z0);
  const double b = along_xy(4u, z1);
  return lerp(fz, a, b);
}

// A find_top_surface's answer below `upper` (its upper bound's value), with
// `density(level)` its density in the column at that height.
template <typename Density>
double top_surface_walk(const CompiledNode& node, double upper, Density&& density) {
  const double lower = node.value[0];
  const double step = node.value[1];
  // The highest multiple of step not above the upper bound: upper 70 and step 8 start the walk at
  // 64. With a step of 0 the result is meaningless, but the next line returns before it is used.
  const double top = std::floor(upper / step) * step;
  if (step <= 0.0) return lower;
  // Written as a negation so that a NaN top also ends here instead of entering the walk.
  if (!(top >= lower)) return lower;
  double level = top;
  // Walks down and answers the first level with positive density: from 64 by 8 it tries 64, 56, 48
  // and so on, the lower bound included if a step meets it. If no level is positive, or the limit
  // on steps is reached, the answer is the lower bound.
  for (std::uint32_t steps = 0; level >= lower && steps < kMaxTopSurfaceSteps; ++steps) {
    if (density(level) > 0.0) return level;
    const double next = level - step;
    if (next == level) break;  // beyond the precision of doubles
    level = next;
  }
  return lower;
}

// Walks the node graph recursively for either mode. compute() goes through a node's memo, while
// evaluate() applies the node's rule without asking that memo; operands are therefore asked
// through compute(). The object is a light view made per call: it owns neither program nor
// scratch, and both must outlive it.
class Evaluator {
 public:
  Evaluator(const DensityProgram& program, DensityScratch& scratch, DensityEvalMode mode)
      : program_(program),
        scratch_(scratch),
        nodes_(program.nodes.data()),
        mode_index_(static_cast<std::size_t>(mode)),
        in_chunk_(mode == DensityEvalMode::noise_chunk) {}

  double compute(DensityNodeId id, double x, double y, double z) {
    const CompiledNode& node = nodes_[id];
    // Constants are answered before the memo test, as a lookup would cost more than the value.
    if (node.kind == DensityKind::constant) return node.value[0];
    if (has_memo(node)) [[unlikely]]
      return memoized(id, x, y, z);
    return evaluate(id, x, y, z);
  }

  // compute(id) > 0 in the noise chunk. The second operand of a min is left
  // unevaluated when the first already settles the answer, if it is pure
  // (an impure cache_2d inside it would remember a different first height).
  bool positive(DensityNodeId id, double x, double y, double z) {
    const CompiledNode& node = nodes_[id];
    if (node.kind != DensityKind::two_operand || static_cast<TwoOperandOp>(node.op) != TwoOperandOp::min ||
        !program_.pure_in_chunk[node.child[1]]) {
      return compute(id, x, y, z) > 0.0;
    }
    // The operands are asked directly, so the min node's own memo is neither read nor filled here.
    const double a = compute(node.child[0], x, y, z);
    if (!(a > 0.0)) return false;  // NaN too: the min is NaN then
    // With a = 0.2 and a second operand that never falls below 0.5, the min is 0.2 and thus
    // positive, whatever the second would give.
    if (a < nodes_[node.child[1]].lower) return true;
    return java_min(a, compute(node.child[1], x, y, z)) > 0.0;
  }

  // compute() for operands that are mostly flat caches (the shifts of a
  // shifted noise, which every climate noise of a point reads, and the
  // climate functions themselves): their columns are answered without
  // entering the node switch.
  double compute_flat_cached(DensityNodeId id, double x, double y, double z) {
    // (A flat cache keeps no memo in the chunk: it is one itself.)
    const CompiledNode& node = nodes_[id];
    if (in_chunk_ && node.kind == DensityKind::flat_cache) return flat_cache(node, x, z);
    return compute(id, x, y, z);
  }

  // Memos are assigned per mode, so a node may have one in the chunk and none as a single point.
  bool has_memo(const CompiledNode& node) const { return node.memo_kind[mode_index_] != MemoKind::none; }

  // The node must have a memo in this mode: everything that is not a column memo is taken for a
  // position memo.
  [[gnu::noinline]] double memoized(DensityNodeId id, double x, double y, double z) {
    if (nodes_[id].memo_kind[mode_index_] == MemoKind::column) return column_memoized(id, x, y, z);
    return position_memoized(id, x, y, z);
  }

  double column_memoized(DensityNodeId id, double x, double y, double z) {
    // The miss goes to evaluate(); compute() would find the memo again and recurse without end.
    return through_column_memo(scratch_.column_memos, nodes_[id].memo[mode_index_], x, y, z,
                               [&] { return evaluate(id, x, y, z); });
  }

  double position_memoized(DensityNodeId id, double x, double y, double z) {
    return through_position_memo(scratch_.position_memos, nodes_[id].memo[mode_index_], x, y, z,
                                 [&] { return evaluate(id, x, y, z); });
  }

  // The node's own rule; kinds that only pass on to one argument (and in
  // single-point mode the markers) continue with it here instead of nesting
  // a call.
  double evaluate(DensityNodeId id, double x, double y, double z) {
    // The loop replaces id, and for shifted_input the position too, in place of a recursive call,
    // so long chains of markers take no stack.
    for (;;) {
      const CompiledNode& node = nodes_[id];
      switch (node.kind) {
        case DensityKind::constant:
          return node.value[0];
        case DensityKind::reference:
          return 0.0;  // never in a compiled graph
        case DensityKind::old_blended_noise:
          return blended_noise_sample(*program_.blended_noises[node.slot], x, y, z);
        // In the noise chunk each marker keeps values by its own rule; as a
        // single point all of them pass on (each case falls through the
        // others, whose mode test then fails too).
        case DensityKind::flat_cache:
          if (in_chunk_) return flat_cache(node, x, z);
          [[fallthrough]];
        case DensityKind::cache_2d:
          if (in_chunk_) return cache_2d(node, x, y, z);
          [[fallthrough]];
        case DensityKind::cache_once:
          if (in_chunk_) return cache_once(node, x, y, z);
          [[fallthrough]];
        case DensityKind::interpolated:
          if (in_chunk_) return interpolated(node, x, y, z);
          [[fallthrough]];
        // These two pass on in both modes; the markers above reach this point only as a single
        // point.
        case DensityKind::cache_all_in_cell:
        case DensityKind::blend_density:
          id = node.child[0];
          // Continuing the loop bypasses compute(), so the next node's memo has to be asked here.
          // Without this test a shared node would be evaluated afresh for each parent. The same
          // holds at the other places that continue.
          if (has_memo(nodes_[id])) return memoized(id, x, y, z);
          continue;
        case DensityKind::noise:
          return sample_normal(node.slot, x * node.value[0], y * node.value[1], z * node.value[0]);
        case DensityKind::shifted_noise:
          return shifted_noise(node, x, y, z);
        case DensityKind::shift_noise:
          return shift_noise(node, x, y, z);
        case DensityKind::end_islands:
          // The islands are sampled by whole block column: the coordinates are truncated and
          // wrapped to 32 bits, and y has no part.
          return end_islands_value(*program_.simplex_noises[node.slot], wrap_block(x), wrap_block(z));
        case DensityKind::find_top_surface:
          return find_top_surface(node, x, y, z);
        case DensityKind::weird_scaled_sampler:
          return weird_scaled_value(*program_.normal_noises[node.slot], static_cast<RarityMapper>(node.op),
                                    compute(node.child[0], x, y, z), x, y, z);
        case DensityKind::range_choice: {
          const double v = compute(node.child[0], x, y, z);
          // The range is half open: for [0, 1), an input of 0 takes the second child, and 1 takes
          // the third. NaN fails the comparisons and takes the third. Only the chosen child is
          // evaluated.
          id = (node.value[0] <= v && v < node.value[1]) ? node.child[1] : node.child[2];
          if (has_memo(nodes_[id])) return memoized(id, x, y, z);
          continue;
        }
        case DensityKind::clamp:
          // The lower limit is applied last, so it would win if the two limits were ever crossed.
          return java_max(node.value[0], java_min(node.value[1], compute(node.child[0], x, y, z)));
        case DensityKind::unary:
          return density_math::apply_unary(static_cast<UnaryOp>(node.op), compute(node.child[0], x, y, z));
        case DensityKind::two_operand:
          return two_operand(node, x, y, z);
        case DensityKind::spline:
          return static_cast<double>(spline(node.slot, x, y, z));
        case DensityKind::y_clamped_gradient:
          return y_clamped_gradient_value(node, y);
        case DensityKind::coordinate:
          return coordinate_value(node, x, y, z);
        case DensityKind::axis_clamped_gradient:
          return axis_clamped_gradient_value(node, x, z);
        case DensityKind::math_unary:
          return density_math::apply_math_unary(static_cast<MathUnaryOp>(node.op), compute(node.child[0], x, y, z));
        case DensityKind::math_two_operand: {
          // Both operands are evaluated whatever the first gives, unlike in two_operand().
          const double a = compute(node.child[0], x, y, z);
          const double b = compute(node.child[1], x, y, z);
          return density_math::apply_math_two(static_cast<MathTwoOperandOp>(node.op), a, b);
        }
        case DensityKind::distance:
          return distance(node, x, y, z);
        case DensityKind::dot_product:
          return dot_product(node, x, y, z);
        case DensityKind::or_else: {
          const double v = compute(node.child[0], x, y, z);
          // Infinities count as missing just as NaN does; the fallback is evaluated only then.
          if (std::isfinite(v)) return v;
          id = node.child[1];
          if (has_memo(nodes_[id])) return memoized(id, x, y, z);
          continue;
        }
        case DensityKind::shifted_input: {
          // All three shifts are computed at the original position before any coordinate moves.
          // Adding sx to x at once would make the y and z shifts read at a different place.
          const double sx = compute(node.child[1], x, y, z);
          const double sy = compute(node.child[2], x, y, z);
          const double sz = compute(node.child[3], x, y, z);
          id = node.child[0];
          x += sx;
          y += sy;
          z += sz;
          if (has_memo(nodes_[id])) return memoized(id, x, y, z);
          continue;
        }
        case DensityKind::unsupported:
          return 0.0;
      }
      std::unreachable();
    }
  }

  // Kept out of line so that the node switch stays small.
  [[gnu::noinline]] double sample_normal(std::uint32_t slot, double x, double y, double z) {
    return normal_noise_sample(*program_.normal_noises[slot], x, y, z);
  }

  [[gnu::noinline]] float spline(std::uint32_t index, double x, double y, double z) {
    // Coordinates are asked through compute(), so one that several nested splines share can be
    // answered by its memo.
    const auto coordinate = [&](DensityNodeId id) { return compute(id, x, y, z); };
    return spline_walk(program_, index, coordinate);
  }

 private:
  // The hit paths of the chunk's caches stay in the node switch; filling a
  // cell is out of line.
  [[gnu::always_inline]] double flat_cache(const CompiledNode& node, double x, double z) {
    const FlatCacheKey key = flat_cache_key(program_, node, x, z);
    if (const double* held = flat_cache_held(scratch_, node, key)) return *held;
    return flat_cache_fill(node, key);
  }

  [[gnu::noinline]] double flat_cache_fill(const CompiledNode& node, const FlatCacheKey& key) {
    // The argument is asked at the quart column's corner and at height 0, so all 4 by 4 blocks
    // share one value: x = 6, z = -1 asks at (4, 0, -4).
    const double value = compute(node.child[0], key.block_x(), 0.0, key.block_z());
    flat_cache_keep(scratch_, node, key, value);
    return value;
  }

  double cache_2d(const CompiledNode& node, double x, double y, double z) {
    // Asked at y = 10 and then at y = 50 in the same column, the second call gets the value of y =
    // 10. The result thus depends on the order of calls, which is why such a node is impure.
    if (const double* held = cache_2d_held(scratch_, node, x, z)) return *held;
    return cache_2d_fill(node, x, y, z);
  }

  [[gnu::noinline]] double cache_2d_fill(const CompiledNode& node, double x, double y, double z) {
    const double value = compute(node.child[0], x, y, z);
    // The node has one cell, so asking another column replaces the value, and coming back computes
    // it again.
    scratch_.cells_2d[node.slot] = {true, x, z, value};
    return value;
  }

  double cache_once(const CompiledNode& node, double x, double y, double z) {
    if (const double* held = cache_once_held(scratch_, node, x, y, z)) return *held;
    return cache_once_fill(node, x, y, z);
  }

  [[gnu::noinline]] double cache_once_fill(const CompiledNode& node, double x, double y, double z) {
    const double value = compute(node.child[0], x, y, z);
    // Also a single cell, but keyed by the full position, so it helps only where the same position
    // is asked again before another.
    scratch_.cells_once[node.slot] = {true, x, y, z, value};
    return value;
  }

  [[gnu::noinline]] double interpolated(const CompiledNode& node, double x, double y, double z) {
    return interpolate_in_cell(scratch_.corner_memos[node.slot], node, x, y, z,
                               [&](double cx, double cy, double cz) { return compute(node.child[0], cx, cy, cz); });
  }

  [[gnu::noinline]] double shifted_noise(const CompiledNode& node, double x, double y, double z) {
    const double sx = compute_flat_cached(node.child[0], x, y, z);
    const double sy = compute(node.child[1], x, y, z);
    const double sz = compute_flat_cached(node.child[2], x, y, z);
    // The position is scaled first and shifted second, with value[0] used for both x and z: x =
    // 100 at scale 0.25 with shift 2 samples at 27.
    return sample_normal(node.slot, x * node.value[0] + sx, y * node.value[1] + sy, z * node.value[0] + sz);
  }

  [[gnu::noinline]] double shift_noise(const CompiledNode& node, double x, double y, double z) {
    return shift_noise_value(*program_.normal_noises[node.slot], static_cast<ShiftMode>(node.op), x, y, z);
  }

  [[gnu::noinline]] double find_top_surface(const CompiledNode& node, double x, double y, double z) {
    // The upper bound is evaluated once, at the given y; the walk then varies only the height of
    // the density.
    const double upper = compute(node.child[1], x, y, z);
    return top_surface_walk(node, upper, [&](double level) { return compute(node.child[0], x, level, z); });
  }

  double two_operand(const CompiledNode& node, double x, double y, double z) {
    // The first operand always comes first: the cases below use it to decide whether the second is
    // needed at all.
    const double a = compute(node.child[0], x, y, z);
    switch (static_cast<TwoOperandOp>(node.op)) {
      case TwoOperandOp::add:
        return a + compute(node.child[1], x, y, z);
      case TwoOperandOp::mul:
        // A zero settles the product, also where the second operand would be infinite or NaN, and
        // a -0.0 gives 0.0. The plans' mul and mul_skip keep the same rule, since a plain product
        // would differ in those cases.
        return a == 0.0 ? 0.0 : a * compute(node.child[1], x, y, z);
      case TwoOperandOp::min:
        // If the first operand lies below all the second can give, it is the min: -1 against an
        // operand bounded by 0 and 1 needs no second evaluation. This relies on bounds that hold
        // for every position. NaN fails the test and goes on to java_min.
        if (a < nodes_[node.child[1]].lower) return a;
        return java_min(a, compute(node.child[1], x, y, z));
      case TwoOperandOp::max:
        // The mirror case: 2 against an operand that never exceeds 1 is the max already.
        if (a > nodes_[node.child[1]].upper) return a;
        return java_max(a, compute(node.child[1], x, y, z));
    }
    std::unreachable();
  }

  [[gnu::noinline]] double distance(const CompiledNode& node, double x, double y, double z) {
    const DensityList& list = program_.lists[node.slot];
    // The shorter list is filled up with zeros. For {3} and {0, 4} the differences are 3 and -4,
    // which gives 5 as euclidean, 7 as manhattan and 4 as chebyshev distance.
    const std::uint32_t n = std::max(list.first_count, list.second_count);
    const auto metric = static_cast<DistanceMetric>(node.op);
    // Starting at -0.0 leaves every added term unchanged, whereas two empty lists leave -0.0
    // itself as the euclidean and manhattan result.
    double sum = -0.0;
    double largest = 0.0;
    bool undefined = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const double a = i < list.first_count ? compute(program_.list_nodes[list.first_begin + i], x, y, z) : 0.0;
      const double b = i < list.second_count ? compute(program_.list_nodes[list.second_begin + i], x, y, z) : 0.0;
      const double d = a - b;
      switch (metric) {
        case DistanceMetric::euclidean:
          sum += d * d;
          break;
        case DistanceMetric::manhattan:
          sum += std::fabs(d);
          break;
        case DistanceMetric::chebyshev:
          // NaN never compares greater, so it would vanish from the maximum. The flag carries it
          // to the result, as the sums of the other metrics do by themselves.
          if (std::isnan(d))
            undefined = true;
          else if (std::fabs(d) > largest)
            largest = std::fabs(d);
          break;
      }
    }
    switch (metric) {
      case DistanceMetric::euclidean:
        return std::sqrt(sum);
      case DistanceMetric::manhattan:
        return sum;
      case DistanceMetric::chebyshev:
        return undefined ? std::nan("") : largest;
    }
    std::unreachable();
  }

  [[gnu::noinline]] double dot_product(const CompiledNode& node, double x, double y, double z) {
    const DensityList& list = program_.lists[node.slot];
    // Here too the shorter list counts as zeros: {2, 3} with {4} gives 2 * 4 + 3 * 0 = 8. The
    // extra entries are still evaluated, and an infinite one turns the sum into NaN.
    const std::uint32_t n = std::max(list.first_count, list.second_count);
    double sum = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const double a = i < list.first_count ? compute(program_.list_nodes[list.first_begin + i], x, y, z) : 0.0;
      const double b = i < list.second_count ? compute(program_.list_nodes[list.second_begin + i], x, y, z) : 0.0;
      sum += a * b;
    }
    return sum;
  }

  const DensityProgram& program_;
  DensityScratch& scratch_;
  // A raw pointer into program.nodes: the program must not gain or lose nodes while an evaluator
  // exists.
  const CompiledNode* nodes_;
  std::size_t mode_index_;
  bool in_chunk_;
};

// Runs the single-point form (density_plan.h) at one position. The
// rules are the evaluator's; the kinds the plan hands back go to it.
class PointRunner {
 public:
  // share_corners: the noises keep their corner hashes in the scratch for
  // the next evaluation at a neighbouring position.
  PointRunner(Evaluator& evaluator, const DensityProgram& program, DensityScratch& scratch, double x, double y,
              double z, bool share_corners = false)
      : evaluator_(evaluator),
        program_(program),
        scratch_(scratch),
        nodes_(program.nodes.data()),
        code_(program.point_plan.code.data()),
        slots_(scratch.point_values.data()),
        stamps_(scratch.point_stamps.data()),
        value_slot_(program.point_plan.value_slot.data()),
        epoch_(scratch.next_point_epoch()),
        corner_memos_(share_corners ? scratch.noise_corner_memos.data() : nullptr),
        x_(x),
        y_(y),
        z_(z) {
    // Coordinate nodes get their values up front and need no instruction; other instructions read
    // their slots like any operand.
    for (const DensityNodeId id : program.point_plan.coordinates) slots_[id] = coordinate_value(nodes_[id], x, y, z);
  }

  // Takes a value known for the node at this position as this evaluation's,
  // for the node and the markers below it.
  void know(const KnownDensityValue& known) {
    // Stamps are kept per node, while a marker and the node below it share one value slot. Every
    // node of the chain is stamped so that a call to any of them finds the value, which is stored
    // once.
    DensityNodeId id = known.node;
    stamps_[id] = epoch_;
    while (density_kind_info(nodes_[id].kind).work == DensityWork::marker) {
      id = nodes_[id].child[0];
      stamps_[id] = epoch_;
    }
    slots_[value_slot_[known.node]] = known.value;
  }

  // The node's value: its slot when this evaluation computed it already,
  // else its block through its memo. The node must have a block.
  double call(DensityNodeId id) {
    // A stamp equal to this runner's epoch means that the slot holds this position's value, so a
    // node shared by several parents or roots runs once.
    if (stamps_[id] != epoch_) call_block(id);
    return slots_[value_slot_[id]];
  }

 private:
  static constexpr auto kPoint = static_cast<std::size_t>(DensityEvalMode::single_point);

  // The noise of the node at a position.
  double noise_at(DensityNodeId id, const NormalNoise& noise, double x, double y, double z) {
    // Corner memos are indexed by noise node, so two nodes that sample one noise at different
    // scales do not disturb each other.
    return corner_memos_ != nullptr ? normal_noise_sample(noise, x, y, z, corner_memos_[id])
                                    : normal_noise_sample(noise, x, y, z);
  }

  // Runs the node's block (or reads its column memo) and stamps it.
  [[gnu::noinline]] void call_block(DensityNodeId id) {
    const CompiledNode& node = nodes_[id];
    const std::uint32_t slot = value_slot_[id];
    const auto run_block = [&] {
      // The block number must not be negative, as the cast would turn -1 into a huge index; entry
      // points test the root's block first.
      run(static_cast<std::uint32_t>(program_.point_plan.block[id]));
      return slots_[slot];
    };
    switch (node.memo_kind[kPoint]) {
      // Within one evaluation the stamps serve as a position memo would;
      // across evaluations a position rarely comes again.
      case MemoKind::none:
      case MemoKind::position:
        run_block();
        break;
      case MemoKind::column:
        // On a hit the block does not run. The nodes inside it stay unstamped and are computed in
        // their own right if something else asks for them.
        slots_[slot] = through_column_memo(scratch_.column_memos, node.memo[kPoint], x_, y_, z_, run_block);
        break;
    }
    // The stamp is set only when the slot holds the value; a stamp set earlier would present a
    // former position's value as current.
    stamps_[id] = epoch_;
  }

  void run(std::uint32_t pc) {
    double* const r = slots_;
    // Each pass ends with ++pc, so a jump sets pc to target - 1 in order to land on target.
    for (;; ++pc) {
      const DensityInstruction& in = code_[pc];
      // The node's fields, read only by the kinds that need them.
      const auto node = [&]() -> const CompiledNode& { return nodes_[in.node]; };
      double& out = r[in.out];
      switch (in.op) {
        case DensityOp::noise:
          out = noise_at(in.node, *program_.normal_noises[node().slot], x_ * node().value[0], y_ * node().value[1],
                         z_ * node().value[0]);
          break;
        case DensityOp::shifted_noise:
          // The shifts are read from slots, so the instructions that fill a, b and c must have run
          // before this one.
          out = noise_at(in.node, *program_.normal_noises[node().slot], x_ * node().value[0] + r[in.a],
                         y_ * node().value[1] + r[in.b], z_ * node().value[0] + r[in.c]);
          break;
        case DensityOp::shift_noise:
          out = shift_noise_value(static_cast<ShiftMode>(node().op), x_, y_, z_,
                                  [&](double at_x, double at_y, double at_z) {
                                    return noise_at(in.node, *program_.normal_noises[node().slot], at_x, at_y, at_z);
                                  });
          break;
        case DensityOp::blended_noise:
          out = blended_noise_sample(*program_.blended_noises[node().slot], x_, y_, z_);
          break;
        case DensityOp::end_islands:
          out = end_islands_value(*program_.simplex_noises[node().slot], wrap_block(x_), wrap_block(z_));
          break;
        case DensityOp::weird_scaled_sampler:
          out = weird_scaled_value(*program_.normal_noises[node().slot], static_cast<RarityMapper>(node().op), r[in.a],
                                   x_, y_, z_);
          break;
        case DensityOp::clamp:
          out = java_max(node().value[0], java_min(node().value[1], r[in.a]));
          break;
        case DensityOp::unary:
          out = density_math::apply_unary(static_cast<UnaryOp>(node().op), r[in.a]);
          break;
        case DensityOp::math_unary:
          out = density_math::apply_math_unary(static_cast<MathUnaryOp>(node().op), r[in.a]);
          break;
        case DensityOp::math_two_operand:
          out = density_math::apply_math_two(static_cast<MathTwoOperandOp>(node().op), r[in.a], r[in.b]);
          break;
        case DensityOp::add:
          out = r[in.a] + r[in.b];
          break;
        case DensityOp::mul: {
          const double a = r[in.a];
          // Both factors are computed by now, but the test for zero must stay: it keeps the result
          // at 0 when the second is infinite or NaN.
          out = a == 0.0 ? 0.0 : a * r[in.b];
          break;
        }
        case DensityOp::min: {
          const double a = r[in.a];
          out = a < nodes_[node().child[1]].lower ? a : java_min(a, r[in.b]);
          break;
        }
        case DensityOp::max: {
          const double a = r[in.a];
          out = a > nodes_[node().child[1]].upper ? a : java_max(a, r[in.b]);
          break;
        }
        // Follows the first operand's code. On zero it writes the product and jumps past the
        // second operand; otherwise it leaves the output alone and the second operand is computed
        // next.
        case DensityOp::mul_skip:
          if (r[in.a] == 0.0) {
            out = 0.0;
            pc = in.target - 1;
          }
          break;
        case DensityOp::min_skip:
          // Here in.b is the node of the second operand, read for its bound. Its slot must not be
          // read, as it has not been computed at this point.
          if (r[in.a] < nodes_[in.b].lower) {
            out = r[in.a];
            pc = in.target - 1;
          }
          break;
        case DensityOp::max_skip:
          if (r[in.a] > nodes_[in.b].upper) {
            out = r[in.a];
            pc = in.target - 1;
          }
          break;
        case DensityOp::range_skip: {
          const double v = r[in.a];
          // A value in the range falls through to the code that follows, any other, NaN included,
          // jumps to the target.
          if (!(node().value[0] <= v && v < node().value[1])) pc = in.target - 1;
          break;
        }
        case DensityOp::or_else_skip:
          if (std::isfinite(r[in.a])) {
            out = r[in.a];
            pc = in.target - 1;
          }
          break;
        case DensityOp::move:
          out = r[in.a];
          break;
        case DensityOp::jump:
          pc = in.target - 1;
          break;
        case DensityOp::spline: {
          // The walk asks only for the coordinates it reaches, and call() runs their blocks on
          // demand in the same slots. The stamps keep a coordinate shared by several splines from
          // running twice.
          const auto coordinate = [this](DensityNodeId id) { return call(id); };
          out = static_cast<double>(spline_walk(program_, node().slot, coordinate));
          break;
        }
        case DensityOp::y_clamped_gradient:
          out = y_clamped_gradient_value(node(), y_);
          break;
        case DensityOp::axis_clamped_gradient:
          out = axis_clamped_gradient_value(node(), x_, z_);
          break;
        case DensityOp::call:
          // A block computed in this evaluation has left its value in the slot.
          if (stamps_[in.node] != epoch_) call_block(in.node);
          break;
        case DensityOp::evaluate:
          // The node evaluator does not see this runner's slots and stamps: it computes the
          // operands again, helped only by the memos in the scratch.
          out = evaluator_.evaluate(in.node, x_, y_, z_);
          break;
        case DensityOp::ret:
          return;
        // The noise chunk's own steps: a single point passes through its
        // markers and hands find_top_surface to the node evaluator.
        case DensityOp::coordinate:
        case DensityOp::find_top_surface:
        case DensityOp::flat_cache:
        case DensityOp::cache_2d_hit:
        case DensityOp::cache_2d_store:
        case DensityOp::cache_once_hit:
        case DensityOp::cache_once_store:
        case DensityOp::interpolated:
          // These steps have no place in a single-point plan. Building one that contains them
          // would be undefined behaviour here, not an error.
          std::unreachable();
      }
    }
  }

  Evaluator& evaluator_;
  const DensityProgram& program_;
  DensityScratch& scratch_;
  const CompiledNode* nodes_;
  const DensityInstruction* code_;
  double* slots_;
  std::uint32_t* stamps_;
  const std::uint32_t* value_slot_;
  // Taken anew for each runner, so stamps from earlier evaluations no longer match and the slots
  // need no clearing.
  std::uint32_t epoch_;
  NoiseCornerMemo* corner_memos_;  // null: none
  double x_, y_, z_;
};

// Runs the noise-chunk form (density_plan.h). The rules are the
// evaluator's; the kinds the plan hands back go to it.
class ChunkRunner {
 public:
  // Holds no position, unlike PointRunner: one run asks its arguments at cell corners, quart
  // corners and other heights, so a value in a slot cannot be stamped as valid for the evaluation.
  // Reuse goes through the memos and cache cells in the scratch instead.
  ChunkRunner(Evaluator& evaluator, const DensityProgram& program, DensityScratch& scratch)
      : evaluator_(evaluator),
        program_(program),
        scratch_(scratch),
        nodes_(program.nodes.data()),
        code_(program.chunk_plan.code.data()),
        block_(program.chunk_plan.block.data()),
        slots_(scratch.chunk_values.data()) {}

  // A negative entry means that the plan has no block for the node. This must be tested before
  // enter(), which casts the number to unsigned.
  bool has_block(DensityNodeId id) const { return block_[id] >= 0; }

  // The node's value at the position, through its memo: what the
  // evaluator's compute() answers. The node must have a block.
  double enter(DensityNodeId id, double x, double y, double z) {
    const CompiledNode& node = nodes_[id];
    const auto pc = static_cast<std::uint32_t>(block_[id]);
    switch (node.memo_kind[kChunk]) {
      case MemoKind::none:
        break;
      case MemoKind::position:
        // The block runs only on a miss; on a hit the slots stay as they are, and the value is
        // handed over as the return value.
        return through_position_memo(scratch_.position_memos, node.memo[kChunk], x, y, z,
                                     [&] { return run(pc, x, y, z); });
      case MemoKind::column:
        return through_column_memo(scratch_.column_memos, node.memo[kChunk], x, y, z, [&] { return run(pc, x, y, z); });
    }
    return run(pc, x, y, z);
  }

 private:
  static constexpr auto kChunk = static_cast<std::size_t>(DensityEvalMode::noise_chunk);

  double run(std::uint32_t pc, double x, double y, double z) {
    // Nested runs work in the same slots while the outer block is still under way. The plan must
    // therefore never let a block entered from another overwrite a slot that the outer one reads
    // afterwards.
    double* const r = slots_;
    for (;; ++pc) {
      const DensityInstruction& in = code_[pc];
      // The node's fields, read only by the kinds that need them.
      const auto node = [&]() -> const CompiledNode& { return nodes_[in.node]; };
      double& out = r[in.out];
      switch (in.op) {
        case DensityOp::noise:
          out = normal_noise_sample(*program_.normal_noises[node().slot], x * node().value[0], y * node().value[1],
                                    z * node().value[0]);
          break;
        case DensityOp::shifted_noise:
          out = normal_noise_sample(*program_.normal_noises[node().slot], x * node().value[0] + r[in.a],
                                    y * node().value[1] + r[in.b], z * node().value[0] + r[in.c]);
          break;
        case DensityOp::shift_noise:
          out = shift_noise_value(*program_.normal_noises[node().slot], static_cast<ShiftMode>(node().op), x, y, z);
          break;
        case DensityOp::blended_noise:
          out = blended_noise_sample(*program_.blended_noises[node().slot], x, y, z);
          break;
        case DensityOp::end_islands:
          out = end_islands_value(*program_.simplex_noises[node().slot], wrap_block(x), wrap_block(z));
          break;
        case DensityOp::weird_scaled_sampler:
          out = weird_scaled_value(*program_.normal_noises[node().slot], static_cast<RarityMapper>(node().op), r[in.a],
                                   x, y, z);
          break;
        case DensityOp::clamp:
          out = java_max(node().value[0], java_min(node().value[1], r[in.a]));
          break;
        case DensityOp::unary:
          out = density_math::apply_unary(static_cast<UnaryOp>(node().op), r[in.a]);
          break;
        case DensityOp::math_unary:
          out = density_math::apply_math_unary(static_cast<MathUnaryOp>(node().op), r[in.a]);
          break;
        case DensityOp::math_two_operand:
          out = density_math::apply_math_two(static_cast<MathTwoOperandOp>(node().op), r[in.a], r[in.b]);
          break;
        case DensityOp::add:
          out = r[in.a] + r[in.b];
          break;
        case DensityOp::mul: {
          const double a = r[in.a];
          // Same rule as in the evaluator's two_operand(): zero wins over an infinite or NaN
          // second factor.
          out = a == 0.0 ? 0.0 : a * r[in.b];
          break;
        }
        case DensityOp::min: {
          const double a = r[in.a];
          out = a < nodes_[node().child[1]].lower ? a : java_min(a, r[in.b]);
          break;
        }
        case DensityOp::max: {
          const double a = r[in.a];
          out = a > nodes_[node().child[1]].upper ? a : java_max(a, r[in.b]);
          break;
        }
        case DensityOp::mul_skip:
          if (r[in.a] == 0.0) {
            out = 0.0;
            pc = in.target - 1;
          }
          break;
        case DensityOp::min_skip:
          // As in the single-point form, in.b names a node for its bound and not a slot.
          if (r[in.a] < nodes_[in.b].lower) {
            out = r[in.a];
            pc = in.target - 1;
          }
          break;
        case DensityOp::max_skip:
          if (r[in.a] > nodes_[in.b].upper) {
            out = r[in.a];
            pc = in.target - 1;
          }
          break;
        case DensityOp::range_skip: {
          const double v = r[in.a];
          if (!(node().value[0] <= v && v < node().value[1])) pc = in.target - 1;
          break;
        }
        case DensityOp::or_else_skip:
          if (std::isfinite(r[in.a])) {
            out = r[in.a];
            pc = in.target - 1;
          }
          break;
        case DensityOp::move:
          out = r[in.a];
          break;
        case DensityOp::jump:
          pc = in.target - 1;
          break;
        case DensityOp::spline: {
          // The climate's coordinates are flat caches (which keep no memo in
          // the chunk): the walk reads their cells without entering a block.
          const auto coordinate = [&](DensityNodeId id) {
            const CompiledNode& c = nodes_[id];
            return c.kind == DensityKind::flat_cache ? flat_cache(c, x, z) : enter(id, x, y, z);
          };
          out = static_cast<double>(spline_walk(program_, node().slot, coordinate));
          break;
        }
        case DensityOp::y_clamped_gradient:
          out = y_clamped_gradient_value(node(), y);
          break;
        case DensityOp::coordinate:
          out = coordinate_value(node(), x, y, z);
          break;
        case DensityOp::axis_clamped_gradient:
          out = axis_clamped_gradient_value(node(), x, z);
          break;
        case DensityOp::find_top_surface: {
          // The upper bound is already in slot a; the density is entered anew for each level, as
          // it must be computed at a different height each time.
          const DensityNodeId density = node().child[0];
          out = top_surface_walk(node(), r[in.a], [&](double level) { return enter(density, x, level, z); });
          break;
        }
        case DensityOp::flat_cache:
          out = flat_cache(node(), x, z);
          break;
        case DensityOp::cache_2d_hit:
          // Works as a pair with cache_2d_store: a hit writes the value and jumps ahead, while a
          // miss falls through to the argument's code, whose result the store puts into the cell.
          // The two cache_once steps work alike.
          if (const double* held = cache_2d_held(scratch_, node(), x, z)) {
            out = *held;
            pc = in.target - 1;
          }
          break;
        case DensityOp::cache_2d_store:
          out = r[in.a];
          // The height is not recorded, so the value computed at this y will answer for other
          // heights of the column as well.
          scratch_.cells_2d[node().slot] = {true, x, z, out};
          break;
        case DensityOp::cache_once_hit:
          if (const double* held = cache_once_held(scratch_, node(), x, y, z)) {
            out = *held;
            pc = in.target - 1;
          }
          break;
        case DensityOp::cache_once_store:
          out = r[in.a];
          scratch_.cells_once[node().slot] = {true, x, y, z, out};
          break;
        case DensityOp::interpolated:
          out = interpolated(node(), x, y, z);
          break;
        case DensityOp::call:
          // The position is passed on unchanged, and unlike the single-point call this one may run
          // the block again: only a memo or a cache cell prevents it.
          out = enter(in.node, x, y, z);
          break;
        case DensityOp::evaluate:
          out = evaluator_.evaluate(in.node, x, y, z);
          break;
        case DensityOp::ret:
          // The result is returned by value from slot a, so the caller does not depend on the slot
          // afterwards.
          return r[in.a];
      }
    }
  }

  double flat_cache(const CompiledNode& node, double x, double z) {
    const FlatCacheKey key = flat_cache_key(program_, node, x, z);
    if (const double* held = flat_cache_held(scratch_, node, key)) return *held;
    return flat_cache_fill(node, key);
  }

  [[gnu::noinline]] double flat_cache_fill(const CompiledNode& node, const FlatCacheKey& key) {
    // The argument needs a block of its own, since enter() does not fall back on the node
    // evaluator.
    const double value = enter(node.child[0], key.block_x(), 0.0, key.block_z());
    flat_cache_keep(scratch_, node, key, value);
    return value;
  }

  [[gnu::noinline]] double interpolated(const CompiledNode& node, double x, double y, double z) {
    // The corner memos are the same ones the node evaluator uses, so corners computed on either
    // path serve the other.
    return interpolate_in_cell(scratch_.corner_memos[node.slot], node, x, y, z,
                               [&](double cx, double cy, double cz) { return enter(node.child[0], cx, cy, cz); });
  }

  Evaluator& evaluator_;
  const DensityProgram& program_;
  DensityScratch& scratch_;
  const CompiledNode* nodes_;
  const DensityInstruction* code_;
  const std::int32_t* block_;
  double* slots_;
};

}  // namespace

double density_compute(const DensityProgram& program, DensityScratch& scratch, DensityNodeId node, double x, double y,
                       double z, DensityEvalMode mode) {
  // The scratch is fitted first because the runners take raw pointers into its arrays when they
  // are made; growing the arrays later would leave those pointers dangling.
  scratch.fit(program);
  Evaluator evaluator(program, scratch, mode);
  const DensityNodeId root = canonical_node(program, node);
  switch (mode) {
    case DensityEvalMode::noise_chunk:
      if (program.chunk_plan.block[root] >= 0) return ChunkRunner(evaluator, program, scratch).enter(root, x, y, z);
      break;
    case DensityEvalMode::single_point:
      if (program.point_plan.block[root] >= 0) return PointRunner(evaluator, program, scratch, x, y, z).call(root);
      break;
  }
  // Reached when the mode's plan has no block for the root, as the switch only returns for planned
  // ones.
  return evaluator.compute(root, x, y, z);
}

// Leaves the plans aside and walks the nodes in either mode, sharing the memos and cells of the
// scratch with the planned path.
double density_compute_by_nodes(const DensityProgram& program, DensityScratch& scratch, DensityNodeId node, double x,
                                double y, double z, DensityEvalMode mode) {
  scratch.fit(program);
  return Evaluator(program, scratch, mode).compute(canonical_node(program, node), x, y, z);
}

void density_compute_each(const DensityProgram& program, DensityScratch& scratch, std::span<const DensityNodeId> nodes,
                          double x, double y, double z, std::span<double> values, DensityEvalMode mode) {
  scratch.fit(program);
  Evaluator evaluator(program, scratch, mode);
  // The shorter span decides; with five nodes and room for three values, three are computed and
  // the other nodes are ignored.
  const std::size_t count = std::min(nodes.size(), values.size());
  if (mode == DensityEvalMode::single_point) {
    // One evaluation for them all: what one computed the others read. The
    // callers walk neighbouring positions, so the noises keep their corners.
    PointRunner runner(evaluator, program, scratch, x, y, z, true);
    for (std::size_t i = 0; i < count; ++i) {
      const DensityNodeId root = canonical_node(program, nodes[i]);
      values[i] = program.point_plan.block[root] >= 0 ? runner.call(root) : evaluator.compute(root, x, y, z);
    }
    return;
  }
  // The chunk form shares no slots between the nodes. What they have in common is reused only
  // through the memos and cells in the scratch.
  ChunkRunner runner(evaluator, program, scratch);
  for (std::size_t i = 0; i < count; ++i) {
    const DensityNodeId root = canonical_node(program, nodes[i]);
    values[i] = runner.has_block(root) ? runner.enter(root, x, y, z) : evaluator.compute(root, x, y, z);
  }
}

void density_compute_each_knowing(const DensityProgram& program, DensityScratch& scratch,
                                  std::span<const DensityNodeId> nodes, double x, double y, double z,
                                  std::span<double> values, std::span<const KnownDensityValue> known) {
  scratch.fit(program);
  Evaluator evaluator(program, scratch, DensityEvalMode::single_point);
  PointRunner runner(evaluator, program, scratch, x, y, z, true);
  // The known values must be in place before the first call, or a function that reads them would
  // compute them itself. Their nodes must be canonical ids, as know() uses them directly as
  // indices, and their values must belong to this very position, which is not checked.
  for (const KnownDensityValue& value : known) runner.know(value);
  const std::size_t count = std::min(nodes.size(), values.size());
  for (std::size_t i = 0; i < count; ++i) {
    const DensityNodeId root = canonical_node(program, nodes[i]);
    values[i] = program.point_plan.block[root] >= 0 ? runner.call(root) : evaluator.compute(root, x, y, z);
  }
}

bool density_positive(const DensityProgram& program, DensityScratch& scratch, DensityNodeId node, double x, double y,
                      double z) {
  scratch.fit(program);
  Evaluator evaluator(program, scratch, DensityEvalMode::noise_chunk);
  const DensityNodeId root = canonical_node(program, node);
  ChunkRunner runner(evaluator, program, scratch);
  // Without a block for the root the node evaluator decides, by the same rule as below.
  if (!runner.has_block(root)) return evaluator.positive(root, x, y, z);
  // As the evaluator's positive(): a min's second operand is left alone
  // when the first settles the answer, if it is pure.
  const CompiledNode& n = program.nodes[root];
  if (n.kind != DensityKind::two_operand || static_cast<TwoOperandOp>(n.op) != TwoOperandOp::min ||
      !program.pure_in_chunk[n.child[1]]) {
    return runner.enter(root, x, y, z) > 0.0;
  }
  // The operands are entered directly, so each needs a block, and the min's own memo is left
  // untouched.
  const double a = runner.enter(n.child[0], x, y, z);
  if (!(a > 0.0)) return false;  // NaN too: the min is NaN then
  // The strict comparison leaves an a equal to the bound to the full min, which gives the same
  // answer at the cost of one more evaluation.
  if (a < program.nodes[n.child[1]].lower) return true;
  return java_min(a, runner.enter(n.child[1], x, y, z)) > 0.0;
}

}  // namespace vrl::wg
