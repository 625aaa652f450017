/*
 * Turns a tree of density functions into the flat node array of a DensityProgram. Arguments are
 * compiled before the node that names them, so a child's id is smaller than its parent's and the
 * parent's bounds can be worked out from finished children. Noises, splines, lists and cache cells
 * live in tables or counters beside the nodes, reached through a node's slot. A memo of reference
 * ids, passed from root to root, lets several roots share nodes. A program must go through
 * prepare_density_program once its roots are in: the functions named unanalysed leave that step to
 * the caller, the others do it on success.
 */
#include "worldgen_core/density/density_compile.h"

#include <cmath>
#include <limits>
#include <utility>

#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/density_math.h"
#include "worldgen_core/density/named_random_source.h"
#include "worldgen_core/density/resource_id.h"
#include "worldgen_core/density/spline_build.h"

namespace vrl::wg {

namespace {

using namespace density;
using density_math::java_max;
using density_math::java_min;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The context's shared noise for the argument's id.
Result<std::uint32_t> instantiate_noise(DensityCompileContext& context, const NoiseSpec& noise,
                                        const DensityRegistry& registry);

// Products of the "mul" bounds: zero or undefined counts as +0.
double bound_product(double a, double b) {
  // Zero times infinity is NaN, which would spread through the parents' bounds, so it becomes 0
  // here. A product of -0.0 also becomes +0.
  const double p = a * b;
  return (p == 0.0 || std::isnan(p)) ? 0.0 : p;
}

// Reads node.op, so the op must be set first; lo and hi are the argument's compiled bounds.
void set_unary_bounds(CompiledNode& node, double lo, double hi) {
  const auto op = static_cast<UnaryOp>(node.op);
  const auto f = [op](double v) { return density_math::apply_unary(op, v); };
  switch (op) {
    case UnaryOp::abs:
    case UnaryOp::square:
      // The larger result can come from either end: abs over [-3, 2] gives max(3, 2) = 3 above and
      // max(0, -3) = 0 below.
      node.lower = java_max(0.0, lo);
      node.upper = java_max(f(lo), f(hi));
      return;
    case UnaryOp::invert:
      // The game tests the argument's sign span, not its reciprocals.
      if (lo < 0.0 && hi > 0.0) {
        // An argument that can be on both sides of zero has reciprocals without limit in both
        // directions.
        node.lower = -kInfinity;
        node.upper = kInfinity;
      } else {
        // The ends swap because a reciprocal falls as its argument rises: [2, 4] gives [0.25,
        // 0.5]. A lo of +0 gives an infinite upper bound.
        node.lower = 1.0 / hi;
        node.upper = 1.0 / lo;
      }
      return;
    case UnaryOp::cube:
    case UnaryOp::half_negative:
    case UnaryOp::quarter_negative:
    case UnaryOp::squeeze:
      // Mapping end to end bounds the result only for an op that never decreases, so a new op
      // belongs in this group only if that holds for it.
      node.lower = f(lo);
      node.upper = f(hi);
      return;
  }
}

// Interval arithmetic on the operands' compiled bounds. The node's op must already be set.
void set_two_operand_bounds(CompiledNode& node, double lo1, double hi1, double lo2, double hi2) {
  switch (static_cast<TwoOperandOp>(node.op)) {
    case TwoOperandOp::add:
      node.lower = lo1 + lo2;
      node.upper = hi1 + hi2;
      return;
    case TwoOperandOp::min:
      node.lower = java_min(lo1, lo2);
      node.upper = java_min(hi1, hi2);
      return;
    case TwoOperandOp::max:
      node.lower = java_max(lo1, lo2);
      node.upper = java_max(hi1, hi2);
      return;
    case TwoOperandOp::mul:
      // Both tests are strict, so an operand with an end at zero goes to the last branch: [0, 3]
      // times [1, 4] gives [0, 12] there.
      if (lo1 > 0.0 && lo2 > 0.0) {
        node.lower = bound_product(lo1, lo2);
        node.upper = bound_product(hi1, hi2);
      } else if (hi1 < 0.0 && hi2 < 0.0) {
        // With both operands negative the ends trade places: [-3, -2] times [-5, -4] has its
        // smallest product at the upper ends, 8, and its largest at the lower ends, 15.
        node.lower = bound_product(hi1, hi2);
        node.upper = bound_product(lo1, lo2);
      } else {
        // For operands that span zero, the lowest product pairs a lower end with an upper one and
        // the highest pairs like ends: [-2, 3] times [-1, 4] gives min(-8, -3) = -8 and max(2, 12)
        // = 12.
        node.lower = java_min(bound_product(lo1, hi2), bound_product(hi1, lo2));
        node.upper = java_max(bound_product(lo1, lo2), bound_product(hi1, hi2));
      }
      return;
  }
}

// Only the rounding ops look at the argument's bounds; the others get a fixed range whatever lo
// and hi are.
void set_math_unary_bounds(CompiledNode& node, double lo, double hi) {
  switch (static_cast<MathUnaryOp>(node.op)) {
    case MathUnaryOp::negate:
    case MathUnaryOp::reciprocal:
      node.lower = -4096.0;
      node.upper = 4096.0;
      return;
    case MathUnaryOp::sqrt:
      node.lower = 0.0;
      node.upper = 4096.0;
      return;
    case MathUnaryOp::signum:
      node.lower = -1.0;
      node.upper = 1.0;
      return;
    case MathUnaryOp::ceil:
    case MathUnaryOp::floor:
    case MathUnaryOp::round:
      // A finite end is carried over unchanged; an infinite or NaN end is replaced, so the
      // rounding ops end up with finite bounds even over a blend_density.
      node.lower = std::isfinite(lo) ? lo : -4096.0;
      node.upper = std::isfinite(hi) ? hi : 4096.0;
      return;
  }
}

// The reference borrows from the function's own spec. Only kinds whose slot is normal_noise may
// come here: std::get throws for anything but the four alternatives tried.
const NoiseSpec& noise_argument(const DensityFunction& function) {
  if (const auto* n = std::get_if<Noise>(&function.node)) return *n->noise;
  if (const auto* n = std::get_if<ShiftedNoise>(&function.node)) return *n->noise;
  if (const auto* n = std::get_if<ShiftNoise>(&function.node)) return *n->noise;
  return *std::get<WeirdScaledSampler>(function.node).noise;
}

void copy_bounds(CompiledNode& node, const CompiledNode& from) {
  node.lower = from.lower;
  node.upper = from.upper;
}

// Reads the lists through node.slot, so compile_lists must have stored them and their elements
// must already be nodes.
void set_distance_bounds(const DensityProgram& program, CompiledNode& node) {
  const DensityList& list = program.lists[node.slot];
  double upper_sum = 0.0;
  double lower_sum = 0.0;
  const auto add_bounds = [&](std::uint32_t begin, std::uint32_t count) {
    for (std::uint32_t i = begin; i < begin + count; ++i) {
      const CompiledNode& element = program.nodes[program.list_nodes[i]];
      // An infinite bound counts as 4096 in size, which keeps the sums finite.
      upper_sum += std::isfinite(element.upper) ? element.upper : 4096.0;
      lower_sum += std::isfinite(element.lower) ? element.lower : -4096.0;
    }
  };
  add_bounds(list.first_begin, list.first_count);
  add_bounds(list.second_begin, list.second_count);
  node.lower = 0.0;
  // The upper bound never falls below 4096: element uppers of 3000 and 2000 give 5000, while 10
  // and 20 still give 4096.
  node.upper = java_max(4096.0, java_max(upper_sum, lower_sum));
}

// The bounds of a node that samples a normal noise scaled by `scale`.
void set_noise_bounds(const DensityProgram& program, CompiledNode& node, double scale) {
  // The noise must already be stored at node.slot. The range is symmetric about zero: a maximum of
  // 2 at scale 4 gives [-8, 8].
  node.upper = scale * program.normal_noises[node.slot]->maximum_value;
  node.lower = -node.upper;
}

// Depth-first compiler for one root. It owns nothing but its depth count: memo, context and
// registry are borrowed and must outlive it, and nodes and memo entries it adds stay there for the
// next root.
class GraphCompiler {
 public:
  GraphCompiler(ReferenceMemo& memo, DensityCompileContext& context, const DensityRegistry& registry)
      : memo_(memo), context_(context), registry_(registry), program_(context.program) {}

  // Nesting is bounded so that compilation and evaluation, which recurse
  // along it, stay within the thread's stack.
  Result<DensityNodeId> compile(const DensityFunction& function) {
    // A reference uses one level and its target another, so chains of references count towards the
    // limit too. The test comes before the increment, so a refusal leaves the count balanced.
    if (depth_ >= kMaxDensityNesting) {
      return fail("density function nesting deeper than " + std::to_string(kMaxDensityNesting) + " levels");
    }
    // A MissingDensityFunction thrown from below passes the decrement by. Callers compile each
    // root with a fresh GraphCompiler, so the count does not carry over.
    ++depth_;
    auto compiled = compile_kind(function);
    --depth_;
    return compiled;
  }

 private:
  Result<DensityNodeId> compile_kind(const DensityFunction& function) {
    const DensityKind kind = function.kind();
    // These kinds leave the common path: a reference yields its target's id and no node of its
    // own, a blended noise has no arguments to compile, and a spline may turn out to be a
    // constant.
    if (kind == DensityKind::reference) return compile_reference(function.as<Reference>().id);
    if (kind == DensityKind::old_blended_noise) return compile_blended(function.as<OldBlendedNoise>());
    if (kind == DensityKind::spline) return compile_spline(*function.as<Spline>().spline);
    // The arguments first, in argument order, as children 0..3.
    CompiledNode node = make(kind);
    std::size_t child_count = 0;
    for (const DensityRef* argument : fixed_arguments(function)) {
      // The first null marks the end of the arguments; the entries before it are packed from index
      // 0.
      if (argument == nullptr) break;
      auto compiled = compile(**argument);
      if (!compiled) return compiled;
      node.child[child_count++] = *compiled;
    }
    // The order matters: the bounds read op and value from this step and the slot from the next,
    // for example a clamp's limits, a noise's maximum or a distance's lists. The node is appended
    // last, after everything its bounds depend on.
    set_compiled_fields(function, node);
    if (auto slot = fill_slot(function, node); !slot) return fail(std::move(slot.error()));
    set_compiled_bounds(program_, node);
    return add(node);
  }

  // The node's side-table entry: its cache cell, noise or list.
  Status fill_slot(const DensityFunction& function, CompiledNode& node) {
    switch (density_kind_info(node.kind).slot) {
      case DensitySlot::cache_cell:
        // The count so far becomes this node's cell index. Each cache kind is numbered on its own,
        // so the first flat_cache and the first cache_2d both get 0.
        node.slot = node.kind == DensityKind::flat_cache ? program_.flat_cache_count++
                    : node.kind == DensityKind::cache_2d ? program_.cache_2d_count++
                                                         : program_.cache_once_count++;
        return {};
      case DensitySlot::corner_memo:
        // The cell size comes from the noise settings through the context, not from the function,
        // so set_compiled_fields leaves these two values alone.
        node.value[0] = context_.cell_width;
        node.value[1] = context_.cell_height;
        node.slot = program_.interpolated_count++;
        return {};
      case DensitySlot::normal_noise: {
        // The slot may be one that other nodes already use, since a registered noise is created
        // once per id and context.
        auto noise = instantiate_noise(context_, noise_argument(function), registry_);
        if (!noise) return fail(std::move(noise.error()));
        node.slot = *noise;
        return {};
      }
      case DensitySlot::simplex_noise:
        // The index is taken before the push, when the size is that of the entry about to be
        // added.
        node.slot = static_cast<std::uint32_t>(program_.simplex_noises.size());
        program_.simplex_noises.push_back(create_end_islands_noise(context_.world_seed));
        return {};
      case DensitySlot::list:
        // Compiling the elements appends their nodes, so they come before this one in the program
        // just as fixed arguments do.
        if (const auto* d = std::get_if<Distance>(&function.node)) return compile_lists(node, d->first, d->second);
        return compile_lists(node, function.as<DotProduct>().first, function.as<DotProduct>().second);
      case DensitySlot::none:
      case DensitySlot::blended_noise:  // compiled by compile_blended
      case DensitySlot::spline:
        return {};  // compiled by compile_spline
    }
    // Each slot kind returns from the switch. A new DensitySlot value without a case would arrive
    // here, which is undefined behaviour.
    std::unreachable();
  }

  static CompiledNode make(DensityKind kind) {
    CompiledNode node;
    node.kind = kind;
    return node;
  }

  DensityNodeId add(const CompiledNode& node) {
    // The append may move the whole array, so no reference to a stored node may be held across a
    // call that compiles something.
    program_.nodes.push_back(node);
    return static_cast<DensityNodeId>(program_.nodes.size() - 1);
  }

  Result<DensityNodeId> compile_reference(const std::string& id) {
    // A memo entry has two states: an id once the target is compiled, and nullopt while it is
    // still being compiled. Meeting nullopt therefore means the reference was reached from inside
    // its own target.
    if (auto hit = memo_.find(id); hit != memo_.end()) {
      if (!hit->second) return fail("density function '" + id + "' refers to itself through its arguments");
      return *hit->second;
    }
    auto target = lookup_density_function(registry_, id);
    // A missing target is thrown, not returned, so it passes by the Result checks of the enclosing
    // calls and a caller can tell it from other failures.
    if (!target) throw MissingDensityFunction(target.error());
    // Must be set before the target is compiled. If a names b and b names a, the second visit to a
    // finds this entry and fails at once instead of recursing to the nesting limit.
    memo_.emplace(id, std::nullopt);  // in progress
    auto compiled = compile(**target);
    if (!compiled) {
      // Without the erase, a later attempt at this id would be reported as a cycle in place of its
      // real error.
      memo_.erase(id);
      return compiled;
    }
    memo_[id] = *compiled;
    return compiled;
  }

  Result<DensityNodeId> compile_blended(const OldBlendedNoise& b) {
    CompiledNode node = make(DensityKind::old_blended_noise);
    // Every occurrence gets a noise of its own, since its scales and factors belong to the
    // function. It is stored before the bounds are set because they ask it for its maximum.
    node.slot = static_cast<std::uint32_t>(program_.blended_noises.size());
    program_.blended_noises.push_back(create_compiled_blended_noise(context_, b));
    set_compiled_bounds(program_, node);
    return add(node);
  }

  Result<DensityNodeId> compile_spline(const CubicSpline& spline) {
    // Coordinates come back into this same compiler, so they share its memo and count towards its
    // nesting limit.
    auto built = spline_build(
        spline, [this](const DensityFunction& coordinate) { return compile(coordinate); }, program_);
    if (!built) return fail(std::move(built.error()));
    CompiledNode node;
    // A negative index means spline_build made no table entry, only a constant; the sign has to be
    // tested before the cast to unsigned below.
    if (built->spline < 0) {
      // A constant spline: its single-precision value.
      node = make(DensityKind::constant);
      node.value[0] = built->constant;
      node.lower = node.upper = built->constant;
    } else {
      node = make(DensityKind::spline);
      node.slot = static_cast<std::uint32_t>(built->spline);
      node.lower = program_.splines[node.slot].minimum;
      node.upper = program_.splines[node.slot].maximum;
    }
    return add(node);
  }

  Status compile_lists(CompiledNode& node, const std::vector<DensityRef>& first,
                       const std::vector<DensityRef>& second) {
    // Ids are collected here first because an element may hold a distance or dot_product that
    // appends its own lists to list_nodes. Writing them as they are compiled would mix the two and
    // break the contiguous ranges.
    std::vector<DensityNodeId> compiled_first, compiled_second;
    for (const DensityRef& element : first) {
      auto compiled = compile(*element);
      if (!compiled) return fail(std::move(compiled.error()));
      compiled_first.push_back(*compiled);
    }
    for (const DensityRef& element : second) {
      auto compiled = compile(*element);
      if (!compiled) return fail(std::move(compiled.error()));
      compiled_second.push_back(*compiled);
    }
    DensityList list;
    // Nothing is compiled from here on, so the ranges stay whole. With 10 entries present, 3 first
    // and 2 second elements give begins of 10 and 13. An empty list gets a count of 0.
    list.first_begin = static_cast<std::uint32_t>(program_.list_nodes.size());
    list.first_count = static_cast<std::uint32_t>(compiled_first.size());
    program_.list_nodes.insert(program_.list_nodes.end(), compiled_first.begin(), compiled_first.end());
    list.second_begin = static_cast<std::uint32_t>(program_.list_nodes.size());
    list.second_count = static_cast<std::uint32_t>(compiled_second.size());
    program_.list_nodes.insert(program_.list_nodes.end(), compiled_second.begin(), compiled_second.end());
    node.slot = static_cast<std::uint32_t>(program_.lists.size());
    program_.lists.push_back(list);
    return {};
  }

  int depth_ = 0;
  ReferenceMemo& memo_;
  DensityCompileContext& context_;
  const DensityRegistry& registry_;
  DensityProgram& program_;
};

}  // namespace

// Copies a function's own numbers into op and value. The places chosen are a contract with
// set_compiled_bounds and with whatever evaluates the node, so a change here has to be made there
// as well.
void set_compiled_fields(const DensityFunction& function, CompiledNode& node) {
  switch (function.kind()) {
    case DensityKind::constant: {
      const auto& c = function.as<Constant>();
      node.value[0] = c.value;
      // A constant brings its own bounds, which need not be derived from its value;
      // set_compiled_bounds leaves them as set here.
      node.lower = c.lower;
      node.upper = c.upper;
      return;
    }
    case DensityKind::noise: {
      const auto& n = function.as<Noise>();
      node.value[0] = n.xz_scale;
      node.value[1] = n.y_scale;
      return;
    }
    case DensityKind::shifted_noise: {
      const auto& n = function.as<ShiftedNoise>();
      node.value[0] = n.xz_scale;
      node.value[1] = n.y_scale;
      return;
    }
    case DensityKind::shift_noise:
      node.op = static_cast<std::uint8_t>(function.as<ShiftNoise>().mode);
      return;
    case DensityKind::find_top_surface: {
      const auto& f = function.as<FindTopSurface>();
      // This doubles as the node's compiled lower bound.
      node.value[0] = f.lower_bound;
      node.value[1] = f.cell_height;
      return;
    }
    case DensityKind::weird_scaled_sampler:
      node.op = static_cast<std::uint8_t>(function.as<WeirdScaledSampler>().mapper);
      return;
    case DensityKind::range_choice: {
      const auto& r = function.as<RangeChoice>();
      // The range is half open: an input equal to value[1] is outside it.
      node.value[0] = r.min_inclusive;
      node.value[1] = r.max_exclusive;
      return;
    }
    case DensityKind::clamp: {
      const auto& c = function.as<Clamp>();
      node.value[0] = c.min;
      node.value[1] = c.max;
      return;
    }
    case DensityKind::unary:
      node.op = static_cast<std::uint8_t>(function.as<Unary>().op);
      return;
    case DensityKind::two_operand:
      node.op = static_cast<std::uint8_t>(function.as<TwoOperand>().op);
      return;
    case DensityKind::y_clamped_gradient: {
      const auto& g = function.as<YClampedGradient>();
      // Positions first, then values: the bounds are taken from value[2] and value[3]. The axis
      // gradient below uses the same layout.
      node.value = {g.from_y, g.to_y, g.from_value, g.to_value};
      return;
    }
    case DensityKind::coordinate:
      node.op = static_cast<std::uint8_t>(function.as<Coordinate>().axis);
      return;
    case DensityKind::axis_clamped_gradient: {
      const auto& g = function.as<AxisClampedGradient>();
      node.op = static_cast<std::uint8_t>(g.axis);
      node.value = {g.from, g.to, g.from_value, g.to_value};
      return;
    }
    case DensityKind::math_unary:
      node.op = static_cast<std::uint8_t>(function.as<MathUnary>().op);
      return;
    case DensityKind::math_two_operand:
      node.op = static_cast<std::uint8_t>(function.as<MathTwoOperand>().op);
      return;
    case DensityKind::distance:
      node.op = static_cast<std::uint8_t>(function.as<Distance>().metric);
      return;
    // Their numbers come from the context or live in side tables.
    case DensityKind::reference:
    case DensityKind::old_blended_noise:
    case DensityKind::flat_cache:
    case DensityKind::cache_all_in_cell:
    case DensityKind::cache_2d:
    case DensityKind::cache_once:
    case DensityKind::interpolated:
    case DensityKind::end_islands:
    case DensityKind::blend_density:
    case DensityKind::spline:
    case DensityKind::dot_product:
    case DensityKind::or_else:
    case DensityKind::shifted_input:
    case DensityKind::unsupported:
      return;
  }
}

// Needs op, value and slot filled in and the children already in the program. The evaluation skips
// the second operand of a min or max by comparing with its bounds, so a changed formula here can
// change which operands run, and with them the result.
void set_compiled_bounds(const DensityProgram& program, CompiledNode& node) {
  const auto child = [&](std::size_t k) -> const CompiledNode& { return program.nodes[node.child[k]]; };
  switch (node.kind) {
    case DensityKind::constant:
      return;  // its own, set with its value
    case DensityKind::reference:
      return;  // never compiled
    case DensityKind::old_blended_noise:
      node.upper = blended_noise_maximum_value(*program.blended_noises[node.slot]);
      node.lower = -node.upper;
      return;
    case DensityKind::flat_cache:
    case DensityKind::cache_2d:
    case DensityKind::cache_once:
    case DensityKind::cache_all_in_cell:
    case DensityKind::interpolated:
    case DensityKind::shifted_input:
      // The argument's bounds do not depend on the position, so caching it, asking it elsewhere or
      // blending between cell corners leaves them as they are.
      copy_bounds(node, child(0));
      return;
    case DensityKind::blend_density:
      // Infinite ends carry on into parents such as an add; the rounding ops and distance replace
      // them with 4096 in size.
      node.lower = -kInfinity;
      node.upper = kInfinity;
      return;
    case DensityKind::noise:
    case DensityKind::shifted_noise:
      set_noise_bounds(program, node, 1.0);
      return;
    case DensityKind::shift_noise:
      set_noise_bounds(program, node, 4.0);
      return;
    case DensityKind::end_islands:
      node.lower = -0.84375;
      node.upper = 0.5625;
      return;
    case DensityKind::find_top_surface:
      node.lower = node.value[0];
      // The max keeps upper from falling below lower: a lower bound of -64 with a child that
      // reaches at most -100 gives [-64, -64].
      node.upper = java_max(node.value[0], child(1).upper);
      return;
    case DensityKind::weird_scaled_sampler:
      // The game bounds it by the largest rarity times the noise's maximum.
      node.lower = 0.0;
      // Needs both the mapper in op and the noise in slot.
      node.upper = density_math::max_rarity(static_cast<RarityMapper>(node.op)) *
                   program.normal_noises[node.slot]->maximum_value;
      return;
    case DensityKind::range_choice:
      // Child 0 is the tested input and plays no part, even if its bounds would allow just one
      // branch. Branches of [1, 2] and [-5, 0] give [-5, 2].
      node.lower = java_min(child(1).lower, child(2).lower);
      node.upper = java_max(child(1).upper, child(2).upper);
      return;
    case DensityKind::clamp:
      // The limits are taken as they are, without narrowing by the argument: an input within [2,
      // 3] clamped to [0, 10] still gets [0, 10].
      node.lower = node.value[0];
      node.upper = node.value[1];
      return;
    case DensityKind::unary:
      set_unary_bounds(node, child(0).lower, child(0).upper);
      return;
    case DensityKind::two_operand:
      set_two_operand_bounds(node, child(0).lower, child(0).upper, child(1).lower, child(1).upper);
      return;
    case DensityKind::spline:
      node.lower = program.splines[node.slot].minimum;
      node.upper = program.splines[node.slot].maximum;
      return;
    case DensityKind::y_clamped_gradient:
    case DensityKind::axis_clamped_gradient:
      // A gradient may fall as well as rise, so the end values are ordered first: from 1 to -1
      // gives [-1, 1].
      node.lower = java_min(node.value[2], node.value[3]);
      node.upper = java_max(node.value[2], node.value[3]);
      return;
    case DensityKind::coordinate:
      node.lower = -30000000.0;
      node.upper = 30000000.0;
      return;
    case DensityKind::math_unary:
      set_math_unary_bounds(node, child(0).lower, child(0).upper);
      return;
    case DensityKind::math_two_operand:
    case DensityKind::dot_product:
      node.lower = -4096.0;
      node.upper = 4096.0;
      return;
    case DensityKind::distance:
      set_distance_bounds(program, node);
      return;
    case DensityKind::or_else:
      // Either operand can supply the value, so the bounds cover both.
      node.lower = java_min(child(0).lower, child(1).lower);
      node.upper = java_max(child(0).upper, child(1).upper);
      return;
    case DensityKind::unsupported:
      node.lower = 0.0;
      node.upper = 0.0;
      return;
  }
}

std::shared_ptr<const BlendedNoise> create_compiled_blended_noise(const DensityCompileContext& context,
                                                                  const density::OldBlendedNoise& b) {
  // The generator is made anew on each call from the seed or the factory, so the noise does not
  // depend on how many others were compiled before it.
  RandomGenerator random = context.kind == RandomSourceKind::legacy
                               ? RandomGenerator(legacy_random_from_seed(context.world_seed))
                               : named_random_source(context.factory, "minecraft:terrain");
  return std::make_shared<const BlendedNoise>(
      create_blended_noise(random, b.xz_scale, b.y_scale, b.xz_factor, b.y_factor, b.smear_scale_multiplier));
}

Result<NormalNoiseHandle> create_registered_noise(const DensityCompileContext& context, const std::string& id,
                                                  const NoiseParameters& parameters) {
  // The id picks the generator, so a noise comes out the same whatever order the graph is compiled
  // in.
  RandomGenerator random = named_random_source(context.factory, id);
  return create_normal_noise(random, parameters.first_octave, parameters.amplitudes);
}

namespace {

Result<std::uint32_t> store_noise(DensityProgram& program, Result<NormalNoiseHandle> noise) {
  // Taking the Result itself lets creators be passed straight in. A failure is handed on and adds
  // no entry, so the indices given out so far stay valid.
  if (!noise) return fail(std::move(noise.error()));
  program.normal_noises.push_back(std::move(*noise));
  return static_cast<std::uint32_t>(program.normal_noises.size() - 1);
}

Result<std::uint32_t> instantiate_noise(DensityCompileContext& context, const NoiseSpec& noise,
                                        const DensityRegistry& registry) {
  if (!noise.id) return fail("Cannot create noise without key");
  const std::string& id = *noise.id;
  DensityProgram& program = context.program;
  // This comes before the memo and the registry: the special ids work without a registry entry,
  // and each use stores a noise of its own.
  if (context.kind == RandomSourceKind::legacy) {
    // The game's legacy climate noises ignore their registry parameters.
    if (id == "minecraft:temperature" || id == "minecraft:vegetation") {
      // Vegetation uses the world seed plus 1. The sum is done unsigned so that the largest seed
      // wraps to the smallest instead of overflowing a signed integer.
      const std::int64_t seed = id == "minecraft:temperature"
                                    ? context.world_seed
                                    : static_cast<std::int64_t>(static_cast<std::uint64_t>(context.world_seed) + 1u);
      RandomGenerator random(legacy_random_from_seed(seed));
      return store_noise(program, create_legacy_normal_noise(random, -7, {1.0, 1.0}));
    }
    if (id == "minecraft:offset") {
      // The name has no namespace here, unlike the id tested above; a different string would
      // derive a different generator.
      RandomGenerator random = named_random_source(context.factory, "offset");
      return store_noise(program, create_normal_noise(random, 0, {0.0}));
    }
  }
  if (auto hit = context.noise_memo.find(id); hit != context.noise_memo.end()) return hit->second;
  auto parameters = registry.noises.find(id);
  if (parameters == registry.noises.end()) return fail("missing noise '" + id + "' in registry");
  auto index = store_noise(program, create_registered_noise(context, id, parameters->second));
  if (!index) return index;
  // Only successes are remembered, so a failing id is tried again and reports its error each time.
  context.noise_memo.emplace(id, *index);
  return index;
}

Result<std::array<DensityNodeId, kRouterSlotCount>> compile_router_fields(const NoiseRouter& router,
                                                                          ReferenceMemo& memo,
                                                                          DensityCompileContext& context,
                                                                          const DensityRegistry& registry) {
  std::array<DensityNodeId, kRouterSlotCount> compiled{};
  for (std::size_t i = 0; i < kRouterSlotCount; ++i) {
    // Each entry starts at depth 0 with its own compiler, but the memo is common, so a function
    // named by several entries is compiled once and its id reused.
    auto node = GraphCompiler(memo, context, registry).compile(*router.entries[i]);
    if (!node) return fail(std::move(node.error()));
    compiled[i] = *node;
  }
  // Entries are recorded only after all of them have compiled, in the router's slot order.
  context.program.entry_nodes.insert(context.program.entry_nodes.end(), compiled.begin(), compiled.end());
  return compiled;
}

}  // namespace

DensityCompileContext make_density_compile_context(const NoiseSettings& settings, std::int64_t world_seed) {
  // A cell is 4 blocks per size unit: a horizontal size of 1 and a vertical size of 2 give a cell
  // 4 wide and 8 high. The product is unsigned, so an extreme setting wraps instead of
  // overflowing.
  DensityCompileContext context{
      .kind = settings.legacy_random_source ? RandomSourceKind::legacy : RandomSourceKind::xoroshiro,
      .factory = derive_positional_factory(world_seed, settings.legacy_random_source),
      .world_seed = world_seed,
      .cell_width = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.size_horizontal) * 4u),
      .cell_height = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.size_vertical) * 4u),
      .noise_memo = {},
      .router = std::nullopt,
      .program = {},
  };
  return context;
}

// The filled memo is left with the caller, who can compile further roots against the same nodes
// and then prepare the program once.
Result<DensityCompileContext> compile_noise_router_unanalysed(const NoiseSettings& settings, std::int64_t world_seed,
                                                              const DensityRegistry& registry, ReferenceMemo& memo) {
  DensityCompileContext context = make_density_compile_context(settings, world_seed);
  auto router = compile_router_fields(settings.router, memo, context, registry);
  if (!router) return fail(std::move(router.error()));
  context.router = *router;
  return context;
}

Result<DensityCompileContext> compile_noise_router(const NoiseSettings& settings, std::int64_t world_seed,
                                                   const DensityRegistry& registry) {
  // The memo ends with this call, so functions compiled into the context later get new nodes even
  // for references the router already used.
  ReferenceMemo memo;
  auto context = compile_noise_router_unanalysed(settings, world_seed, registry, memo);
  if (context) prepare_density_program(context->program);
  return context;
}

// The memo holds ids into context.program and must only be used with that context. The whole
// program is prepared again after each successful call, not just the new nodes.
Result<DensityNodeId> compile_density_graph(const DensityFunction& node, ReferenceMemo& memo,
                                            DensityCompileContext& context, const DensityRegistry& registry) {
  auto compiled = GraphCompiler(memo, context, registry).compile(node);
  if (compiled) prepare_density_program(context.program);
  return compiled;
}

Result<std::optional<DensityNodeId>> compile_stack_density_function_unanalysed(std::optional<std::string_view> id,
                                                                               DensityCompileContext& context,
                                                                               const DensityRegistry& registry,
                                                                               ReferenceMemo& memo) {
  if (!id || id->empty() || *id == "<none>") return std::optional<DensityNodeId>();
  // Going through a reference node gives the id the same memo lookup, cycle check and
  // missing-function exception as a reference inside a graph.
  const DensityRef reference = make_density(density::Reference{normalize_resource_id(*id)});
  auto node = GraphCompiler(memo, context, registry).compile(*reference);
  if (!node) return fail(std::move(node.error()));
  return std::optional<DensityNodeId>(*node);
}

Result<std::optional<DensityNodeId>> compile_stack_density_function(std::optional<std::string_view> id,
                                                                    DensityCompileContext& context,
                                                                    const DensityRegistry& registry) {
  ReferenceMemo memo;
  auto node = compile_stack_density_function_unanalysed(id, context, registry, memo);
  // The second test is for the empty success: nothing was added, so the program needs no new
  // preparation.
  if (node && *node) prepare_density_program(context.program);
  return node;
}

}  // namespace vrl::wg
