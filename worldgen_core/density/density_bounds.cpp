#include "worldgen_core/density/density_bounds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "worldgen_core/density/blended_noise_bounds.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_math.h"

namespace vrl::wg {

bool DensityInterval::bounded() const { return std::isfinite(lo) && std::isfinite(hi); }

namespace {

using density_math::cell_fraction;
using density_math::java_max;
using density_math::java_min;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr DensityInterval kUnbounded{-kInfinity, kInfinity};

// Any NaN or infinite end point makes the whole interval unbounded, so a
// bounded interval always means finite values.
DensityInterval checked(double lo, double hi) {
  if (!(std::isfinite(lo) && std::isfinite(hi))) return kUnbounded;
  return {lo, hi};
}

DensityInterval hull(DensityInterval a, DensityInterval b) {
  if (!a.bounded() || !b.bounded()) return kUnbounded;
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// For results that are not a composition of monotone rounded steps (a lerp,
// the squeeze): their rounding error stays far below this margin of the
// largest magnitude involved.
DensityInterval widened(DensityInterval v, int steps = 1) {
  if (!v.bounded()) return kUnbounded;
  const double margin = steps * (1e-12 * std::max(std::fabs(v.lo), std::fabs(v.hi)) + 1e-300);
  return checked(v.lo - margin, v.hi + margin);
}

DensityInterval hull_of(const double (&v)[4]) {
  return checked(std::min(std::min(v[0], v[1]), std::min(v[2], v[3])),
                 std::max(std::max(v[0], v[1]), std::max(v[2], v[3])));
}

// The corners of a monotone rounded operation of two intervals.
template <typename Op>
DensityInterval corners(DensityInterval a, DensityInterval b, Op op) {
  if (!a.bounded() || !b.bounded()) return kUnbounded;
  const double v[4] = {op(a.lo, b.lo), op(a.lo, b.hi), op(a.hi, b.lo), op(a.hi, b.hi)};
  return hull_of(v);
}

// An operation that never decreases, applied to the end points.
template <typename Op>
DensityInterval increasing(DensityInterval a, Op op) {
  if (!a.bounded()) return kUnbounded;
  return checked(op(a.lo), op(a.hi));
}

double largest_magnitude(DensityInterval v) { return std::max(std::fabs(v.lo), std::fabs(v.hi)); }

// Coordinates below 2^80 wrap into the 2^25 period of the octaves, and with
// the octaves' offsets (drawn in [0, 256)) every cell index fits an int:
// then each fraction lies in [0, 1] and an improved-noise sample, a
// trilinear blend (weights in [0, 1] but for rounding) of dot products with
// gradients of two +-1 components, stays within 2. The slack of (1 + 1e-9)
// covers the rounding of the fades, lerps and octave sums.
constexpr double kOctaveReach = 1208925819614629174706176.0;  // 2^80
constexpr double kSampleMagnitude = 2.0;
constexpr double kSlack = 1.0 + 1e-9;

// The magnitude a normal noise cannot exceed for input coordinates below
// `reach`; reach 0 when nothing can be promised.
struct NoiseLimit {
  double magnitude = kInfinity;
  double reach = 0.0;
};

// Each half sums (amplitude * sample) * octave factor; the two halves add
// and take the noise's value factor; the second half reads its coordinates
// stretched by kNormalNoiseInputFactor.
NoiseLimit normal_noise_limit(const NormalNoise& noise) {
  double weights = 0.0;
  double largest_input_factor = 0.0;
  for (const PerlinNoise* half : {&noise.first, &noise.second}) {
    for (const PerlinOctave& octave : half->octaves) {
      weights += std::fabs(octave.amplitude * octave.value_factor);
      largest_input_factor = std::max(largest_input_factor, std::fabs(octave.input_factor));
    }
  }
  const double magnitude = weights * kSampleMagnitude * std::fabs(noise.value_factor) * kSlack;
  if (!std::isfinite(magnitude) || !std::isfinite(largest_input_factor)) return {};
  const double reach = largest_input_factor == 0.0
                           ? kInfinity
                           : kOctaveReach / (largest_input_factor * kNormalNoiseInputFactor * kSlack);
  return {magnitude, reach};
}

// The old blended noise: each limit noise sums sample / f over sixteen
// octaves, f = 1, 1/2, ..., 2^-15, so below 2 * 65535; the limits are
// divided by 512 and then by 128 (65536 in all), and the result is one limit
// or a lerp between them with a blend in [0, 1]. The smear lowers the y
// fraction of an octave by at most about 1e-7 times its y scale (the game's
// 1e-7 added before the floor), which widens a sample by that much: summed
// over the octaves, 16 * 1e-7 * smear at most (counted twice here).
// Needs a smear of a nonnegative scale, and coordinates of every octave of
// the three noises (main noise included: a NaN blend would give NaN) below
// the octave reach.
double blended_noise_limit(const BlendedNoise& noise, double x_reach, double y_reach) {
  const double smear = noise.y_multiplier * noise.smear_scale_multiplier;
  const double smear_y = smear / noise.y_factor;
  if (!(smear >= 0.0 && std::isfinite(smear) && smear_y >= 0.0 && std::isfinite(smear_y))) return kInfinity;
  const double bx = x_reach * std::fabs(noise.xz_multiplier);
  const double by = y_reach * std::fabs(noise.y_multiplier);
  const double gx = bx / std::fabs(noise.xz_factor);
  const double gy = by / std::fabs(noise.y_factor);
  for (const double reach : {bx, by, gx, gy}) {
    if (!(reach < kOctaveReach)) return kInfinity;  // NaN too
  }
  return (kSampleMagnitude * 65535.0 + 32.0 * 1e-7 * smear) * kSlack / 65536.0;
}

class ColumnBounder {
 public:
  ColumnBounder(const DensityProgram& program, DensityScratch& scratch, NoiseBounds noise_bounds)
      : program_(program), scratch_(scratch), noise_bounds_(noise_bounds) {}

  // Bounds of node `id` at (x, z) for every y in [y_lo, y_hi].
  // A bound above every value in the span but NaN, found with less work
  // than the interval where only the top matters: the second operand of a
  // min, say, is never asked. With `sign_only` only whether it is above zero
  // matters, and a positive bound may be given as +infinity.
  double upper(DensityNodeId id, double x, double z, double y_lo, double y_hi, int depth, bool sign_only) {
    SharedBoundMemo::Entry* shared = shared_entry(id, &SharedBoundMemo::upper);
    const auto key = key_of(x, z, y_lo, y_hi);
    const double sign_flag = sign_only ? 1.0 : 0.0;
    if (shared && shared->query == scratch_.bound_query && shared->key == key && shared->lo == sign_flag) {
      return shared->hi;
    }
    // The whole interval, when this query already worked it out, bounds the
    // top as well (a range choice bounds its input, then asks a branch that
    // names the same node for its top).
    const SharedBoundMemo::Entry* whole = shared_entry(id, &SharedBoundMemo::interval);
    if (whole && whole->query == scratch_.bound_query && whole->key == key) return whole->hi;
    const double result = upper_of(id, x, z, y_lo, y_hi, depth, sign_only);
    if (shared) *shared = {scratch_.bound_query, key, sign_flag, result};
    return result;
  }

  DensityInterval bound(DensityNodeId id, double x, double z, double y_lo, double y_hi, int depth) {
    SharedBoundMemo::Entry* shared = shared_entry(id, &SharedBoundMemo::interval);
    const auto key = key_of(x, z, y_lo, y_hi);
    if (shared && shared->query == scratch_.bound_query && shared->key == key) return {shared->lo, shared->hi};
    const DensityInterval result = bound_of(id, x, z, y_lo, y_hi, depth);
    if (shared) *shared = {scratch_.bound_query, key, result.lo, result.hi};
    return result;
  }

 private:
  static std::array<std::uint64_t, 4> key_of(double x, double z, double y_lo, double y_hi) {
    return {std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(z), std::bit_cast<std::uint64_t>(y_lo),
            std::bit_cast<std::uint64_t>(y_hi)};
  }

  SharedBoundMemo::Entry* shared_entry(DensityNodeId id, SharedBoundMemo::Entry SharedBoundMemo::*which) {
    const std::uint32_t slot = id < program_.shared_bound_slot.size() ? program_.shared_bound_slot[id] : 0;
    return slot == 0 ? nullptr : &(scratch_.shared_bound_memos[slot - 1].*which);
  }

  double upper_of(DensityNodeId id, double x, double z, double y_lo, double y_hi, int depth, bool sign_only) {
    const CompiledNode& node = program_.nodes[id];
    if (depth > kMaxDensityNesting || node.memo_kind[kChunk] == MemoKind::column) {
      return bound(id, x, z, y_lo, y_hi, depth).hi;
    }
    const auto child = [&](std::size_t k, bool keeps_sign) {
      return upper(node.child[k], x, z, y_lo, y_hi, depth + 1, sign_only && keeps_sign);
    };
    switch (node.kind) {
      case DensityKind::cache_once:
      case DensityKind::cache_all_in_cell:
      case DensityKind::blend_density:
        return child(0, true);
      case DensityKind::unary: {
        const auto op = static_cast<UnaryOp>(node.op);
        if (op == UnaryOp::half_negative || op == UnaryOp::quarter_negative || op == UnaryOp::cube) {
          return density_math::apply_unary(op, child(0, true));
        }
        if (op == UnaryOp::squeeze) {
          // Rises on [-1, 1] and keeps the sign, rounding included; the
          // margin covers its rounding, far below 1e-12 for values of at
          // most 1 in magnitude.
          const double u = child(0, true);
          const double v = density_math::apply_unary(op, u) + 1e-12;
          return u <= 0.0 ? std::min(v, 0.0) : v;
        }
        break;
      }
      case DensityKind::two_operand:
        switch (static_cast<TwoOperandOp>(node.op)) {
          case TwoOperandOp::add:
            return child(0, false) + child(1, false);
          // The first operand or below it.
          case TwoOperandOp::min:
            return child(0, true);
          case TwoOperandOp::max:
            return std::max(child(0, true), child(1, true));
          case TwoOperandOp::mul: {
            // A first operand never negative: the product grows with the
            // second.
            const DensityInterval a = bound(node.child[0], x, z, y_lo, y_hi, depth + 1);
            if (a.lo == 0.0 && a.hi == 0.0) return 0.0;  // the evaluator's short cut
            if (!(a.bounded() && a.lo >= 0.0)) {
              // The product's interval from the first operand's, not asked again.
              const DensityInterval b = bound(node.child[1], x, z, y_lo, y_hi, depth + 1);
              return corners(a, b, [](double p, double q) { return p * q; }).hi;
            }
            const bool positive_constant = a.lo == a.hi && a.lo > 0.0;
            const double b = child(1, positive_constant);
            if (!std::isfinite(b)) return kInfinity;
            return std::max(a.lo * b, a.hi * b);
          }
        }
        break;
      case DensityKind::range_choice: {
        const DensityInterval input = bound(node.child[0], x, z, y_lo, y_hi, depth + 1);
        const double min = node.value[0], max = node.value[1];
        if (input.bounded() && min <= input.lo && input.hi < max) return child(1, true);
        if (input.bounded() && (input.hi < min || input.lo >= max)) return child(2, true);
        return std::max(child(1, true), child(2, true));
      }
      case DensityKind::clamp: {
        const double v = java_max(node.value[0], java_min(node.value[1], child(0, false)));
        return std::isnan(v) ? kInfinity : v;
      }
      // A lerp of values at or below zero stays there, rounding included:
      // t * (b - a) + a with a, b <= 0 never passes -a + a. Above zero its
      // rounding needs the corners' magnitude: the full interval.
      case DensityKind::interpolated: {
        const double corners = corner_upper(id, node, x, z, y_lo, y_hi, depth, sign_only);
        if (corners <= 0.0) return 0.0;
        if (sign_only) return kInfinity;
        return interpolated(id, node, x, z, y_lo, y_hi, depth).hi;
      }
      case DensityKind::constant:
      case DensityKind::reference:
      case DensityKind::old_blended_noise:
      case DensityKind::flat_cache:
      case DensityKind::cache_2d:
      case DensityKind::noise:
      case DensityKind::shifted_noise:
      case DensityKind::shift_noise:
      case DensityKind::end_islands:
      case DensityKind::find_top_surface:
      case DensityKind::weird_scaled_sampler:
      case DensityKind::spline:
      case DensityKind::y_clamped_gradient:
      case DensityKind::coordinate:
      case DensityKind::axis_clamped_gradient:
      case DensityKind::math_unary:
      case DensityKind::math_two_operand:
      case DensityKind::distance:
      case DensityKind::dot_product:
      case DensityKind::or_else:
      case DensityKind::shifted_input:
      case DensityKind::unsupported:
        break;
    }
    return bound(id, x, z, y_lo, y_hi, depth).hi;
  }

  DensityInterval bound_of(DensityNodeId id, double x, double z, double y_lo, double y_hi, int depth) {
    if (depth > kMaxDensityNesting) return kUnbounded;
    const CompiledNode& node = program_.nodes[id];
    const bool finite_span = std::isfinite(y_lo) && std::isfinite(y_hi);
    // A column memo marks a pure node whose value is the same at every
    // finite y: its one value is exact.
    if (node.memo_kind[kChunk] == MemoKind::column) {
      return finite_span ? exact(id, x, y_lo, z) : kUnbounded;
    }
    const auto child = [&](std::size_t k) { return bound(node.child[k], x, z, y_lo, y_hi, depth + 1); };
    // At one height a pure node's bound is its value there: far tighter
    // than a noise's magnitude, and no dearer than bounding its parts.
    if (y_lo == y_hi && finite_span && program_.pure_in_chunk[id]) return exact(id, x, y_lo, z);
    switch (node.kind) {
      case DensityKind::constant:
        return checked(node.value[0], node.value[0]);
      case DensityKind::reference:
      case DensityKind::unsupported:
        return {0.0, 0.0};
      // Kinds that ignore y (a flat cache reads y 0; with a pure argument
      // its quart column's value is fixed).
      case DensityKind::end_islands:
      case DensityKind::axis_clamped_gradient:
        return exact(id, x, 0.0, z);
      case DensityKind::flat_cache:
        return program_.flat_four_columns[node.slot] ? exact(id, x, 0.0, z) : kUnbounded;
      case DensityKind::coordinate: {
        const auto axis = static_cast<Axis>(node.op);
        if (axis == Axis::y) return checked(y_lo, y_hi);
        const double c = axis == Axis::x ? x : z;
        return checked(c, c);
      }
      case DensityKind::y_clamped_gradient:
        return y_clamped_gradient(node, y_lo, y_hi);
      // The cell is keyed by position: the argument's value there.
      case DensityKind::cache_once:
      case DensityKind::cache_all_in_cell:
      case DensityKind::blend_density:
        return child(0);
      // Keeps the argument's value at whichever y the column saw first.
      case DensityKind::cache_2d:
        return bound(node.child[0], x, z, -kInfinity, kInfinity, depth + 1);
      case DensityKind::interpolated:
        return interpolated(id, node, x, z, y_lo, y_hi, depth);
      case DensityKind::old_blended_noise: {
        const BlendedNoise& noise = *program_.blended_noises[node.slot];
        const double limit =
            blended_noise_limit(noise, std::fabs(x) + std::fabs(z), std::max(std::fabs(y_lo), std::fabs(y_hi)));
        if (!std::isfinite(limit)) return kUnbounded;
        BlendedSpan span;
        if (noise_bounds_ == NoiseBounds::loose || !blended_noise_span(noise, x, z, y_lo, y_hi, span)) {
          return checked(-limit, limit);
        }
        return checked(std::max(span.lo, -limit), std::min(span.hi, limit));
      }
      case DensityKind::noise:
        return noise_bound(node.slot, std::max(std::fabs(x), std::fabs(z)) * std::fabs(node.value[0]),
                           std::max(std::fabs(y_lo), std::fabs(y_hi)) * std::fabs(node.value[1]), 1.0);
      case DensityKind::shifted_noise: {
        const DensityInterval sx = child(0), sy = child(1), sz = child(2);
        if (!sx.bounded() || !sy.bounded() || !sz.bounded()) return kUnbounded;
        const double xz = std::max(std::fabs(x) * std::fabs(node.value[0]) + largest_magnitude(sx),
                                   std::fabs(z) * std::fabs(node.value[0]) + largest_magnitude(sz));
        const double y = std::max(std::fabs(y_lo), std::fabs(y_hi)) * std::fabs(node.value[1]) + largest_magnitude(sy);
        return noise_bound(node.slot, xz * kSlack, y * kSlack, 1.0);
      }
      case DensityKind::shift_noise: {
        const double reach = 0.25 * std::max({std::fabs(x), std::fabs(z), std::fabs(y_lo), std::fabs(y_hi)});
        return noise_bound(node.slot, reach, reach, 4.0);
      }
      case DensityKind::weird_scaled_sampler: {
        // Whatever its input, the rarity is one of a few factors from 0.5 to
        // the mapper's largest; the sample is read at the position over it.
        const auto mapper = static_cast<RarityMapper>(node.op);
        const double r = density_math::max_rarity(mapper);
        const DensityInterval sample = noise_bound(node.slot, 2.0 * std::max(std::fabs(x), std::fabs(z)),
                                                   2.0 * std::max(std::fabs(y_lo), std::fabs(y_hi)), 1.0);
        return checked(0.0, sample.hi * r * kSlack);
      }
      case DensityKind::find_top_surface:
        return find_top_surface(node, child(1));
      case DensityKind::range_choice: {
        const DensityInterval input = child(0);
        const double min = node.value[0], max = node.value[1];
        if (input.bounded() && min <= input.lo && input.hi < max) return child(1);
        if (input.bounded() && (input.hi < min || input.lo >= max)) return child(2);
        return hull(child(1), child(2));
      }
      case DensityKind::clamp:
        return increasing(child(0), [&](double v) { return java_max(node.value[0], java_min(node.value[1], v)); });
      case DensityKind::unary:
        return unary(static_cast<UnaryOp>(node.op), child(0));
      case DensityKind::two_operand:
        return two_operand(node, x, z, y_lo, y_hi, depth);
      case DensityKind::math_unary:
        return math_unary(static_cast<MathUnaryOp>(node.op), child(0));
      case DensityKind::math_two_operand:
        if (static_cast<MathTwoOperandOp>(node.op) != MathTwoOperandOp::subtract) return kUnbounded;
        return corners(child(0), child(1), [](double a, double b) { return a - b; });
      case DensityKind::or_else:
        return child(0);  // a finite argument is the value
      // A y-dependent spline, distance, dot product or shifted input: no
      // bound is attempted.
      case DensityKind::spline:
      case DensityKind::distance:
      case DensityKind::dot_product:
      case DensityKind::shifted_input:
        return kUnbounded;
    }
    std::unreachable();
  }

  static constexpr auto kChunk = static_cast<std::size_t>(DensityEvalMode::noise_chunk);

  DensityInterval exact(DensityNodeId id, double x, double y, double z) {
    const double v = density_compute(program_, scratch_, id, x, y, z);
    return checked(v, v);
  }

  DensityInterval noise_bound(std::uint32_t slot, double xz_reach, double y_reach, double scale) {
    const NoiseLimit limit = normal_noise_limit(*program_.normal_noises[slot]);
    if (!(xz_reach < limit.reach && y_reach < limit.reach)) return kUnbounded;
    return checked(-limit.magnitude * scale, limit.magnitude * scale);
  }

  // Monotone in t, and t monotone in y: the values at both ends of the span
  // and at the clamped ends of the formula (the formula at t = 1 need not
  // give the clamped value exactly) hold every value in between.
  static DensityInterval y_clamped_gradient(const CompiledNode& node, double y_lo, double y_hi) {
    const double from_y = node.value[0], to_y = node.value[1];
    const double from = node.value[2], to = node.value[3];
    if (!(std::isfinite(from_y) && std::isfinite(to_y) && from_y != to_y)) return kUnbounded;
    const auto formula = [&](double t) { return from + t * (to - from); };
    const auto value = [&](double t) { return t < 0.0 ? from : (t > 1.0 ? to : formula(t)); };
    const double ta = (y_lo - from_y) / (to_y - from_y);
    const double tb = (y_hi - from_y) / (to_y - from_y);
    const double v[4] = {value(ta), value(tb), formula(std::clamp(ta, 0.0, 1.0)), formula(std::clamp(tb, 0.0, 1.0))};
    return hull_of(v);
  }

  // The value is nested lerps (x, then y, then z, fractions in [0, 1]) of the
  // argument at the cell corners: the corner heights of the span, at the
  // horizontal corners the position uses (an exact side skips the other).
  DensityInterval interpolated(DensityNodeId id, const CompiledNode& node, double x, double z, double y_lo, double y_hi,
                               int depth) {
    return widened(corner_hull(id, node, x, z, y_lo, y_hi, depth), 3);
  }

  // A span of at most this many corner heights over a pure argument is
  // bounded by the corner values themselves: the very values evaluation
  // reads there, which a probe of the span would compute anyway.
  static constexpr double kExactCornerLevels = 3.0;

  bool exact_corners(const CompiledNode& node, double lo, double hi) const {
    return program_.pure_in_chunk[node.child[0]] && (hi - lo) <= (kExactCornerLevels - 1.0) * node.value[1];
  }

  // Calls visit(value) for the argument's value at every corner height lo,
  // lo + h, ..., hi of the corner column (cx, cz), read through the node at
  // the corner itself (all fractions 0), so through its corner memo.
  template <typename Visit>
  void for_each_corner_value(DensityNodeId id, const CompiledNode& node, double cx, double cz, double lo, double hi,
                             Visit visit) {
    for (double cy = lo; cy <= hi; cy += node.value[1]) visit(density_compute(program_, scratch_, id, cx, cy, cz));
  }

  // The hull of the argument at every corner the span's values read.
  DensityInterval corner_hull(DensityNodeId id, const CompiledNode& node, double x, double z, double y_lo, double y_hi,
                              int depth) {
    DensityInterval result{kInfinity, -kInfinity};
    const bool ok = for_each_corner(node, x, z, y_lo, y_hi, [&](double cx, double cz, double lo, double hi) {
      if (exact_corners(node, lo, hi)) {
        bool finite = true;
        for_each_corner_value(id, node, cx, cz, lo, hi, [&](double v) {
          finite = finite && std::isfinite(v);
          result = {std::min(result.lo, v), std::max(result.hi, v)};
        });
        return finite;
      }
      const DensityInterval corner = bound(node.child[0], cx, cz, lo, hi, depth + 1);
      result = {std::min(result.lo, corner.lo), std::max(result.hi, corner.hi)};
      return corner.bounded();
    });
    return ok ? result : kUnbounded;
  }

  // The largest upper bound of the argument at those corners. With
  // `sign_only` the first corner above zero settles the answer (+infinity):
  // the other corners are left for the probes, which may never need them.
  // The heights go from the top down, the order the search probes them in.
  double corner_upper(DensityNodeId id, const CompiledNode& node, double x, double z, double y_lo, double y_hi,
                      int depth, bool sign_only) {
    double result = -kInfinity;
    bool settled = false;
    const bool ok = for_each_corner(node, x, z, y_lo, y_hi, [&](double cx, double cz, double lo, double hi) {
      if (exact_corners(node, lo, hi)) {
        double heights[static_cast<int>(kExactCornerLevels)];
        int count = 0;
        for (double cy = lo; cy <= hi && count < static_cast<int>(kExactCornerLevels); cy += node.value[1]) {
          heights[count++] = cy;
        }
        while (count > 0) {
          // The two lowest corners lie nearest a surface below, where the
          // probes read their values; a corner above them is rarely read
          // but to be ruled out.
          --count;
          const double v = count < kComputedCornerLevels
                               ? density_compute(program_, scratch_, id, cx, heights[count], cz)
                               : corner_value_or_upper(id, node, cx, heights[count], cz, depth + 1);
          if (std::isnan(v)) return false;
          result = std::max(result, v);
          if (sign_only && result > 0.0) {
            settled = true;
            return false;
          }
        }
        return true;
      }
      result = std::max(result, corner_column_upper(node, cx, cz, lo, hi, depth + 1));
      if (std::isnan(result)) return false;
      if (sign_only && result > 0.0) {
        settled = true;
        return false;
      }
      return true;
    });
    return ok && !settled ? result : kInfinity;
  }

  // Of a span's exact corners, the lowest this many are always computed.
  static constexpr int kComputedCornerLevels = 2;

  // The argument's value at corner (cx, cy, cz), or a bound above it at or
  // below zero: corner_upper asks only whether a corner is above zero. A
  // value computed already is taken as it is; else the bound at that one
  // point, which leaves out what cannot raise it (the second operand of a
  // min: a cave carving the terrain, say), rules most such corners out for
  // far less than their value costs. Only a corner that may be above zero
  // is computed.
  double corner_value_or_upper(DensityNodeId id, const CompiledNode& node, double cx, double cy, double cz, int depth) {
    const std::int64_t level = CornerMemo::level_of(std::floor(cy / node.value[1]));
    if (const double* known = scratch_.corner_memos[node.slot].peek(cx, cy, cz, level)) return *known;
    const double bound = corner_column_upper(node, cx, cz, cy, cy, depth);
    if (bound <= 0.0) return bound;
    return density_compute(program_, scratch_, id, cx, cy, cz);
  }

  // The argument's upper bound over corner heights lo to hi in the corner
  // column (cx, cz), through the node's memo.
  double corner_column_upper(const CompiledNode& node, double cx, double cz, double lo, double hi, int depth) {
    CornerBoundMemo& memo = scratch_.corner_bound_memos[node.slot];
    const CornerBoundMemo::Key key = CornerBoundMemo::key_of(cx, cz, lo, hi, depth, static_cast<double>(noise_bounds_));
    if (const CornerBoundMemo::Entry* known = memo.find(key)) return known->value;
    return memo.store(key, upper(node.child[0], cx, cz, lo, hi, depth, false)).value;
  }

  // Calls visit(corner x, corner z, lowest corner y, highest corner y) for
  // the horizontal corners the position uses, while it returns true; false
  // when a corner failed or the fractions cannot be vouched for.
  template <typename Visit>
  static bool for_each_corner(const CompiledNode& node, double x, double z, double y_lo, double y_hi, Visit visit) {
    const double w = node.value[0];
    const double h = node.value[1];
    // Whole heights far below 2^52 / h never round across a cell border, so
    // the y fraction stays in [0, 1] as the other two are checked to.
    if (!(w > 0.0 && h > 0.0 && std::max(std::fabs(y_lo), std::fabs(y_hi)) * h < 1125899906842624.0)) return false;
    const double x0 = std::floor(x / w) * w;
    const double z0 = std::floor(z / w) * w;
    const double fx = cell_fraction(x, w, x0);
    const double fz = cell_fraction(z, w, z0);
    if (!(fx >= 0.0 && fx <= 1.0 && fz >= 0.0 && fz <= 1.0)) return false;
    const double xs[2] = {x0, x0 + w};
    const double zs[2] = {z0, z0 + w};
    const double y_first = std::floor(y_lo / h) * h;
    const double y_last = std::floor(y_hi / h) * h + h;
    for (int i = 0; i < 2; ++i) {
      if ((i == 0 && fx == 1.0) || (i == 1 && fx == 0.0)) continue;
      for (int k = 0; k < 2; ++k) {
        if ((k == 0 && fz == 1.0) || (k == 1 && fz == 0.0)) continue;
        if (!visit(xs[i], zs[k], y_first, y_last)) return false;
      }
    }
    return true;
  }

  // Either the lower bound or a level of the walk, below the upper bound.
  static DensityInterval find_top_surface(const CompiledNode& node, DensityInterval upper) {
    const double lower = node.value[0];
    const double step = node.value[1];
    if (!(step > 0.0)) return checked(lower, lower);
    if (!upper.bounded()) return kUnbounded;
    return checked(lower, java_max(lower, std::floor(upper.hi / step) * step));
  }

  static DensityInterval unary(UnaryOp op, DensityInterval a) {
    if (!a.bounded()) return kUnbounded;
    // |a| as an interval, for the even operations.
    const DensityInterval magnitude = a.lo >= 0.0   ? a
                                      : a.hi <= 0.0 ? DensityInterval{-a.hi, -a.lo}
                                                    : DensityInterval{0.0, largest_magnitude(a)};
    switch (op) {
      case UnaryOp::abs:
        return magnitude;
      case UnaryOp::square:
        return increasing(magnitude, [](double v) { return v * v; });
      case UnaryOp::cube:
        return increasing(a, [](double v) { return v * (v * v); });
      case UnaryOp::half_negative:
      case UnaryOp::quarter_negative:
      case UnaryOp::squeeze: {
        const DensityInterval v = increasing(a, [op](double v) { return density_math::apply_unary(op, v); });
        // The squeeze subtracts a cube: not monotone step by step.
        return op == UnaryOp::squeeze ? widened(v) : v;
      }
      case UnaryOp::invert:
        if (a.lo <= 0.0 && a.hi >= 0.0) return kUnbounded;
        return checked(1.0 / a.hi, 1.0 / a.lo);
    }
    std::unreachable();
  }

  static DensityInterval math_unary(MathUnaryOp op, DensityInterval a) {
    if (!a.bounded()) return kUnbounded;
    switch (op) {
      case MathUnaryOp::negate:
        return checked(-a.hi, -a.lo);
      case MathUnaryOp::sqrt:
        if (a.lo < 0.0) return kUnbounded;
        [[fallthrough]];
      case MathUnaryOp::ceil:
      case MathUnaryOp::floor:
      case MathUnaryOp::round:
      case MathUnaryOp::signum:
        return increasing(a, [op](double v) { return density_math::apply_math_unary(op, v); });
      case MathUnaryOp::reciprocal:
        if (a.lo <= 0.0 && a.hi >= 0.0) return kUnbounded;
        return checked(1.0 / a.hi, 1.0 / a.lo);
    }
    std::unreachable();
  }

  DensityInterval two_operand(const CompiledNode& node, double x, double z, double y_lo, double y_hi, int depth) {
    const DensityInterval a = bound(node.child[0], x, z, y_lo, y_hi, depth + 1);
    const auto second = [&] { return bound(node.child[1], x, z, y_lo, y_hi, depth + 1); };
    switch (static_cast<TwoOperandOp>(node.op)) {
      case TwoOperandOp::add:
        return corners(a, second(), [](double p, double q) { return p + q; });
      case TwoOperandOp::mul:
        // A first operand of zero is the value, whatever the second.
        if (a.lo == 0.0 && a.hi == 0.0) return {0.0, 0.0};
        return corners(a, second(), [](double p, double q) { return p * q; });
      case TwoOperandOp::min: {
        // The evaluator returns the first operand alone when it lies below
        // the second's compiled lower bound (which may not hold).
        if (!a.bounded()) return kUnbounded;
        const double skip_below = program_.nodes[node.child[1]].lower;
        const bool may_skip = a.lo < skip_below;
        const bool may_compare = !(a.hi < skip_below);
        if (!may_compare) return a;
        const DensityInterval b = second();
        if (!b.bounded()) return kUnbounded;
        const double lo = std::min(a.lo, b.lo);
        const double hi = std::max(may_skip ? std::min(a.hi, skip_below) : -kInfinity, std::min(a.hi, b.hi));
        return checked(lo, hi);
      }
      case TwoOperandOp::max: {
        if (!a.bounded()) return kUnbounded;
        const double skip_above = program_.nodes[node.child[1]].upper;
        const bool may_skip = a.hi > skip_above;
        const bool may_compare = !(a.lo > skip_above);
        if (!may_compare) return a;
        const DensityInterval b = second();
        if (!b.bounded()) return kUnbounded;
        const double lo = std::min(may_skip ? std::max(a.lo, skip_above) : kInfinity, std::max(a.lo, b.lo));
        const double hi = std::max(a.hi, b.hi);
        return checked(lo, hi);
      }
    }
    std::unreachable();
  }

  const DensityProgram& program_;
  DensityScratch& scratch_;
  const NoiseBounds noise_bounds_;
};

}  // namespace

DensityInterval column_bounds(const DensityProgram& program, DensityScratch& scratch, DensityNodeId root, double x,
                              double z, double y_lo, double y_hi, NoiseBounds noise_bounds) {
  scratch.fit(program);
  if (!(y_lo <= y_hi)) return kUnbounded;
  ++scratch.bound_query;
  return ColumnBounder(program, scratch, noise_bounds).bound(canonical_node(program, root), x, z, y_lo, y_hi, 0);
}

bool column_may_be_positive(const DensityProgram& program, DensityScratch& scratch, DensityNodeId root, double x,
                            double z, double y_lo, double y_hi, NoiseBounds noise_bounds) {
  scratch.fit(program);
  if (!(y_lo <= y_hi)) return true;
  ++scratch.bound_query;
  return !(
      ColumnBounder(program, scratch, noise_bounds).upper(canonical_node(program, root), x, z, y_lo, y_hi, 0, true) <=
      0.0);
}

}  // namespace vrl::wg
