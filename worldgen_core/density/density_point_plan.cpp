/*
 * Turns a prepared program into straight code for evaluation at a single point, and separately
 * tells whether a node's single-point result can stand in for the noise chunk's at quart
 * positions. Lowering is driven by a queue of nodes that need a block: roots and entry nodes start
 * it, and lowering one block queues the memo nodes and spline coordinates it meets. Within a
 * block, operands are lowered before the instruction that reads them, and a record of what is
 * already computed lets later uses read the slot. That record is rolled back wherever a jump may
 * pass over the code.
 */
#include "worldgen_core/density/density_point_plan.h"

#include <deque>

#include "worldgen_core/density/density_operands.h"
#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

namespace {

// Index of this mode in the arrays a node keeps per evaluation mode, such as memo_kind.
constexpr auto kPoint = static_cast<std::size_t>(DensityEvalMode::single_point);

// The markers, which a single point passes through to their argument.
bool passes_through(DensityKind kind) { return density_kind_info(kind).work == DensityWork::marker; }

// Used for one program and one run. known_ is true for exactly the nodes listed in trail_, which
// holds them in the order they were computed, so the end of a region can undo its own entries and
// no others.
class PointLowering {
 public:
  explicit PointLowering(const DensityProgram& program)
      : program_(program), known_(program.nodes.size(), false), queued_(program.nodes.size(), false) {
    const std::size_t count = program.nodes.size();
    plan_.block.assign(count, -1);
    plan_.initial_values.assign(count, 0.0);
    plan_.value_slot.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const CompiledNode& node = program.nodes[i];
      if (node.kind == DensityKind::constant) plan_.initial_values[i] = node.value[0];
      // Only the canonical node of a set of duplicates is listed, so each coordinate is filled
      // once.
      if (node.kind == DensityKind::coordinate && program.canonical[i] == i) {
        plan_.coordinates.push_back(static_cast<DensityNodeId>(i));
      }
      // Follows nested markers down to the first real node. If node 9 is a flat_cache over node 8,
      // a cache_2d over noise node 7, then 9, 8 and 7 all get slot 7.
      auto slot = static_cast<DensityNodeId>(i);
      while (passes_through(program.nodes[slot].kind)) slot = program.nodes[slot].child[0];
      plan_.value_slot[i] = slot;
    }
  }

  // Call once: the plan is moved out at the end.
  PointPlan run() {
    const std::size_t count = program_.nodes.size();
    std::vector<bool> named(count, false);
    for (std::size_t i = 0; i < count; ++i) {
      if (program_.canonical[i] != i) continue;
      for_each_operand(program_, program_.nodes[i], [&](DensityNodeId child) { named[child] = true; });
    }
    // A canonical node that no canonical node uses as an operand is a root, and no other block
    // would compute it.
    for (std::size_t i = 0; i < count; ++i) {
      if (program_.canonical[i] == i && !named[i]) want_block(static_cast<DensityNodeId>(i));
    }
    // An entry may also be an operand of another node, so the pass over the roots can miss it.
    // Queuing one twice does no harm.
    for (const DensityNodeId entry : program_.entry_nodes) want_block(canonical_node(program_, entry));
    // Emitting a block can queue more, so this runs until nothing is left. It ends because a node
    // is queued at most once.
    while (!pending_.empty()) {
      const DensityNodeId id = pending_.front();
      pending_.pop_front();
      emit_block(id);
    }
    return std::move(plan_);
  }

 private:
  void want_block(DensityNodeId id) {
    if (queued_[id]) return;
    queued_[id] = true;
    pending_.push_back(id);
  }

  void emit_block(DensityNodeId id) {
    // A block can be entered on its own, so it may assume nothing that an earlier block computed.
    forget(0);
    plan_.block[id] = static_cast<std::int32_t>(plan_.code.size());
    // Calls lower_own and not lower, which for a node with a memo would emit a call to the very
    // block being written.
    lower_own(id);  // into plan_.value_slot[id]
    emit({.op = PointOp::ret, .node = id});
  }

  std::uint32_t emit(const PointInstruction& instruction) {
    plan_.code.push_back(instruction);
    return static_cast<std::uint32_t>(plan_.code.size() - 1);
  }
  // Aims an emitted jump at the next instruction to be emitted, so call it exactly where the
  // skipped code ends. The ret closing each block ensures that something follows.
  void land(std::uint32_t jump) { plan_.code[jump].target = static_cast<std::uint32_t>(plan_.code.size()); }

  // Marks a node computed on every path from here to the end of the region.
  void learn(DensityNodeId id) {
    known_[id] = true;
    trail_.push_back(id);
  }
  // Ends a region whose code may be jumped over: what it computed is no
  // longer known.
  void forget(std::size_t mark) {
    // With a trail of 4, 7, 9 and a mark of 1, nodes 9 and 7 become unknown again and 4 stays
    // known.
    while (trail_.size() > mark) {
      known_[trail_.back()] = false;
      trail_.pop_back();
    }
  }

  // The slot holding the node's value at this point of the code.
  DensityNodeId lower(DensityNodeId id) {
    const CompiledNode& node = program_.nodes[id];
    if (node.kind == DensityKind::constant || node.kind == DensityKind::coordinate) return id;
    if (known_[id]) return plan_.value_slot[id];
    // The call names the node and not a code index, so its block may be emitted later. Further
    // uses in this region read the slot without another call.
    if (node.memo_kind[kPoint] != MemoKind::none) {
      want_block(id);
      emit({.op = PointOp::call, .node = id});
      learn(id);
      return plan_.value_slot[id];
    }
    return lower_own(id);
  }

  // An operand whose code may be jumped over.
  DensityNodeId lower_lazily(DensityNodeId id) {
    const std::size_t mark = trail_.size();
    const DensityNodeId slot = lower(id);
    forget(mark);
    return slot;
  }

  // Emits one instruction computing the node from operand slots.
  DensityNodeId own(DensityNodeId id, PointOp op, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
    emit({.op = op, .node = id, .a = a, .b = b, .c = c});
    learn(id);
    return id;
  }

  // The node's own rule, leaving aside a memo it keeps.
  DensityNodeId lower_own(DensityNodeId id) {
    const CompiledNode& node = program_.nodes[id];
    switch (node.kind) {
      case DensityKind::constant:
      case DensityKind::reference:
      case DensityKind::unsupported: return id;  // 0 unless a constant, as the evaluator answers
      case DensityKind::flat_cache:
      case DensityKind::cache_2d:
      case DensityKind::cache_once:
      case DensityKind::interpolated:
      case DensityKind::cache_all_in_cell:
      case DensityKind::blend_density: return lower(node.child[0]);
      case DensityKind::noise: return own(id, PointOp::noise);
      case DensityKind::shift_noise: return own(id, PointOp::shift_noise);
      case DensityKind::old_blended_noise: return own(id, PointOp::blended_noise);
      case DensityKind::shifted_noise: {
        // Named locals fix the order in which the operands' code is emitted; C++ leaves the order
        // of evaluating function arguments open.
        const DensityNodeId sx = lower(node.child[0]);
        const DensityNodeId sy = lower(node.child[1]);
        const DensityNodeId sz = lower(node.child[2]);
        return own(id, PointOp::shifted_noise, sx, sy, sz);
      }
      case DensityKind::weird_scaled_sampler: return own(id, PointOp::weird_scaled_sampler, lower(node.child[0]));
      case DensityKind::clamp: return own(id, PointOp::clamp, lower(node.child[0]));
      case DensityKind::unary: return own(id, PointOp::unary, lower(node.child[0]));
      case DensityKind::math_unary: return own(id, PointOp::math_unary, lower(node.child[0]));
      case DensityKind::math_two_operand: {
        const DensityNodeId a = lower(node.child[0]);
        return own(id, PointOp::math_two_operand, a, lower(node.child[1]));
      }
      case DensityKind::two_operand: return lower_two_operand(id, node);
      case DensityKind::range_choice: {
        const DensityNodeId input = lower(node.child[0]);
        // Layout: range_skip, first branch, move, jump, second branch, move. If the skip is at 10
        // and each branch is one instruction, the skip lands at 14 and the jump at 16. Each path
        // runs one branch, so what a branch computes is forgotten, but both write this node's
        // slot, so the node itself is known afterwards.
        const std::uint32_t skip = emit({.op = PointOp::range_skip, .node = id, .a = input});
        emit({.op = PointOp::move, .node = id, .a = lower_lazily(node.child[1])});
        const std::uint32_t done = emit({.op = PointOp::jump, .node = id});
        land(skip);
        emit({.op = PointOp::move, .node = id, .a = lower_lazily(node.child[2])});
        land(done);
        learn(id);
        return id;
      }
      case DensityKind::or_else: {
        const DensityNodeId argument = lower(node.child[0]);
        // When the argument is finite the skip itself writes this node's slot, so both paths leave
        // a value there.
        const std::uint32_t skip = emit({.op = PointOp::or_else_skip, .node = id, .a = argument});
        emit({.op = PointOp::move, .node = id, .a = lower_lazily(node.child[1])});
        land(skip);
        learn(id);
        return id;
      }
      case DensityKind::spline:
        // Its coordinates are read as the walk needs them, each from its block.
        for_each_operand(program_, node, [&](DensityNodeId coordinate) { want_block(coordinate); });
        return own(id, PointOp::spline);
      case DensityKind::y_clamped_gradient: return own(id, PointOp::y_clamped_gradient);
      case DensityKind::coordinate: return id;  // filled before the code runs
      case DensityKind::axis_clamped_gradient: return own(id, PointOp::axis_clamped_gradient);
      case DensityKind::end_islands:
      case DensityKind::find_top_surface:
      case DensityKind::distance:
      case DensityKind::dot_product:
      case DensityKind::shifted_input: return own(id, PointOp::evaluate);
    }
    return id;
  }

  DensityNodeId lower_two_operand(DensityNodeId id, const CompiledNode& node) {
    const DensityNodeId a = lower(node.child[0]);
    const auto op = static_cast<TwoOperandOp>(node.op);
    // A sum needs both operands whatever their values, so it has no short cut.
    if (op == TwoOperandOp::add) return own(id, PointOp::add, a, lower(node.child[1]));
    const PointOp apply = op == TwoOperandOp::mul ? PointOp::mul : (op == TwoOperandOp::min ? PointOp::min : PointOp::max);
    const CompiledNode& first = program_.nodes[node.child[0]];
    const CompiledNode& second = program_.nodes[node.child[1]];
    // A constant second operand has no code to leave out; a constant first
    // one settles the short cut here (the instruction applies it again).
    bool may_skip = second.kind != DensityKind::constant;
    if (may_skip && first.kind == DensityKind::constant) {
      const double v = first.value[0];
      // For a min with constant -2 and a second operand whose lower bound is -1, -2 < -1 holds, so
      // the second operand gets no code here. With constant 0 the test fails, and the second
      // operand is computed without a run-time check.
      const bool skips = op == TwoOperandOp::mul ? v == 0.0 : (op == TwoOperandOp::min ? v < second.lower : v > second.upper);
      if (skips) return own(id, apply, a, a);  // the second operand is never read
      may_skip = false;
    }
    if (!may_skip) return own(id, apply, a, lower(node.child[1]));
    const PointOp skip_op =
        op == TwoOperandOp::mul ? PointOp::mul_skip : (op == TwoOperandOp::min ? PointOp::min_skip : PointOp::max_skip);
    // Here b is the id of the second operand's node, not a slot: its value is not computed yet,
    // and the skip needs only its bounds.
    const std::uint32_t skip = emit({.op = skip_op, .node = id, .a = a, .b = node.child[1]});
    const std::size_t mark = trail_.size();
    const DensityNodeId b = lower(node.child[1]);
    emit({.op = apply, .node = id, .a = a, .b = b});
    // Must come before learn(id): the second operand is computed only when the skip is not taken,
    // while this node's slot is written either way. In the other order the node would be forgotten
    // too.
    forget(mark);
    land(skip);
    learn(id);
    return id;
  }

  const DensityProgram& program_;
  PointPlan plan_;
  std::vector<bool> known_;
  std::vector<DensityNodeId> trail_;
  std::vector<bool> queued_;
  std::deque<DensityNodeId> pending_;
};

}  // namespace

bool single_point_matches_chunk_at_quarts(const DensityProgram& program, std::uint32_t root) {
  std::vector<bool> seen(program.nodes.size(), false);
  std::vector<DensityNodeId> pending{canonical_node(program, root)};
  while (!pending.empty()) {
    const DensityNodeId id = pending.back();
    pending.pop_back();
    // Nodes can be shared by several parents; visiting each once keeps the walk linear in the
    // graph.
    if (seen[id]) continue;
    seen[id] = true;
    const CompiledNode& node = program.nodes[id];
    switch (density_kind_info(node.kind).at_quarts) {
      // Leaves only the switch: the node itself agrees, but its operands are still checked below.
      case DensityAtQuarts::same: break;
      case DensityAtQuarts::differs: return false;
      case DensityAtQuarts::same_if_argument_ignores_y:
        if (!program.y_independent_as_point[node.child[0]]) return false;
        break;
    }
    for_each_operand(program, node, [&](DensityNodeId child) { pending.push_back(child); });
  }
  return true;
}

PointPlan lower_for_single_point(const DensityProgram& program) { return PointLowering(program).run(); }

}  // namespace vrl::wg
