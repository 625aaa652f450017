#include "worldgen_core/density/density_plan.h"

#include <deque>
#include <utility>

#include "worldgen_core/density/density_operands.h"
#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

namespace {

// One lowering for both modes; where they differ, `single_point_` decides.
class PlanLowering {
 public:
  PlanLowering(const DensityProgram& program, DensityEvalMode mode)
      : program_(program),
        mode_(static_cast<std::size_t>(mode)),
        single_point_(mode == DensityEvalMode::single_point),
        known_(program.nodes.size(), false),
        known_slot_(program.nodes.size(), 0),
        queued_(program.nodes.size(), false),
        parents_(program.nodes.size(), 0) {
    const std::size_t count = program.nodes.size();
    plan_.block.assign(count, -1);
    if (!single_point_) {
      constant_slot_.assign(count, kNoSlot);
      zero_slot_ = new_slot(0.0);
      return;
    }
    // As a single point every node has the slot of its id.
    plan_.initial_values.assign(count, 0.0);
    plan_.value_slot.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const CompiledNode& node = program.nodes[i];
      if (node.kind == DensityKind::constant) plan_.initial_values[i] = node.value[0];
      if (node.kind == DensityKind::coordinate && program.canonical[i] == i) {
        plan_.coordinates.push_back(static_cast<DensityNodeId>(i));
      }
      auto slot = static_cast<DensityNodeId>(i);
      while (passes_through(program.nodes[slot])) slot = program.nodes[slot].child[0];
      plan_.value_slot[i] = slot;
    }
  }

  DensityPlan run() {
    const std::size_t count = program_.nodes.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (program_.canonical[i] != i) continue;
      for_each_operand(program_, program_.nodes[i], [&](DensityNodeId child) { ++parents_[child]; });
    }
    const auto want_root = [&](DensityNodeId id) {
      want_block(id);
      // density_positive enters the operands of a min by themselves.
      const CompiledNode& node = program_.nodes[id];
      if (!single_point_ && node.kind == DensityKind::two_operand &&
          static_cast<TwoOperandOp>(node.op) == TwoOperandOp::min) {
        want_block(node.child[0]);
        want_block(node.child[1]);
      }
    };
    for (std::size_t i = 0; i < count; ++i) {
      if (program_.canonical[i] == i && parents_[i] == 0) want_root(static_cast<DensityNodeId>(i));
    }
    for (const DensityNodeId entry : program_.entry_nodes) want_root(canonical_node(program_, entry));
    while (!pending_.empty()) {
      const DensityNodeId id = pending_.front();
      pending_.pop_front();
      emit_block(id);
    }
    return std::move(plan_);
  }

 private:
  static constexpr std::uint32_t kNoSlot = ~0u;

  // As a single point the markers pass their argument through.
  bool passes_through(const CompiledNode& node) const {
    return single_point_ && density_kind_info(node.kind).work == DensityWork::marker;
  }

  // Whether the node's value at a block's position cannot change: every
  // node as a single point.
  bool pure(DensityNodeId id) const { return single_point_ || program_.pure_in_chunk[id]; }

  std::uint32_t new_slot(double initial = 0.0) {
    plan_.initial_values.push_back(initial);
    return static_cast<std::uint32_t>(plan_.initial_values.size() - 1);
  }

  // The slot an instruction computing the node writes: as a single point
  // the node's own, in the chunk a new one.
  std::uint32_t result_slot(DensityNodeId id) { return single_point_ ? plan_.value_slot[id] : new_slot(); }

  std::uint32_t constant_slot(DensityNodeId id) {
    if (single_point_) return id;  // set from the start
    if (constant_slot_[id] == kNoSlot) constant_slot_[id] = new_slot(program_.nodes[id].value[0]);
    return constant_slot_[id];
  }

  // A slot that always holds 0.
  std::uint32_t zero_slot(DensityNodeId id) const { return single_point_ ? id : zero_slot_; }

  void want_block(DensityNodeId id) {
    if (queued_[id]) return;
    queued_[id] = true;
    pending_.push_back(id);
  }

  void emit_block(DensityNodeId id) {
    forget(0);
    plan_.block[id] = static_cast<std::int32_t>(plan_.code.size());
    const std::uint32_t value = lower_own(id);
    emit({.op = DensityOp::ret, .node = id, .a = value});
  }

  std::uint32_t emit(const DensityInstruction& instruction) {
    plan_.code.push_back(instruction);
    return static_cast<std::uint32_t>(plan_.code.size() - 1);
  }
  void land(std::uint32_t jump) { plan_.code[jump].target = static_cast<std::uint32_t>(plan_.code.size()); }

  // Keeps a pure node's slot for the rest of the region.
  void learn(DensityNodeId id, std::uint32_t slot) {
    if (!pure(id)) return;
    known_[id] = true;
    known_slot_[id] = slot;
    trail_.push_back(id);
  }
  // Ends a region whose code may be jumped over: what it computed is no
  // longer known.
  void forget(std::size_t mark) {
    while (trail_.size() > mark) {
      known_[trail_.back()] = false;
      trail_.pop_back();
    }
  }

  // Whether the node is computed by its block, entered through its memo.
  bool called(DensityNodeId id) const {
    const CompiledNode& node = program_.nodes[id];
    if (node.memo_kind[mode_] != MemoKind::none) return true;
    // Named twice and not pure: a block of its own keeps the code linear in
    // the graph, however often the node runs.
    if (parents_[id] < 2 || pure(id)) return false;
    switch (density_kind_info(node.kind).work) {
      case DensityWork::trivial:
        return false;
      case DensityWork::marker:
        return node.kind == DensityKind::cache_2d || node.kind == DensityKind::cache_once;
      case DensityWork::samples:
      case DensityWork::combines:
        return true;
    }
    std::unreachable();
  }

  // The slot holding the node's value at this point of the code.
  std::uint32_t lower(DensityNodeId id) {
    const CompiledNode& node = program_.nodes[id];
    if (node.kind == DensityKind::constant) return constant_slot(id);
    if (known_[id]) return known_slot_[id];
    if (called(id)) {
      want_block(id);
      const std::uint32_t out = result_slot(id);
      emit({.op = DensityOp::call, .node = id, .out = out});
      learn(id, out);
      return out;
    }
    return lower_own(id);
  }

  // An operand whose code may be jumped over.
  std::uint32_t lower_lazily(DensityNodeId id) {
    const std::size_t mark = trail_.size();
    const std::uint32_t slot = lower(id);
    forget(mark);
    return slot;
  }

  // Emits one instruction computing the node from operand slots.
  std::uint32_t own(DensityNodeId id, DensityOp op, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
    const std::uint32_t out = result_slot(id);
    emit({.op = op, .node = id, .out = out, .a = a, .b = b, .c = c});
    learn(id, out);
    return out;
  }

  // A cache cell's test, its argument's code for a miss, and the store.
  std::uint32_t cached(DensityNodeId id, DensityOp hit, DensityOp store) {
    const std::uint32_t out = result_slot(id);
    const std::uint32_t test = emit({.op = hit, .node = id, .out = out});
    const std::uint32_t argument = lower_lazily(program_.nodes[id].child[0]);
    emit({.op = store, .node = id, .out = out, .a = argument});
    land(test);
    learn(id, out);
    return out;
  }

  // The node's own rule, leaving aside a memo it keeps.
  std::uint32_t lower_own(DensityNodeId id) {
    const CompiledNode& node = program_.nodes[id];
    if (passes_through(node)) return lower(node.child[0]);
    switch (node.kind) {
      case DensityKind::constant:
        return constant_slot(id);
      case DensityKind::reference:
      case DensityKind::unsupported:
        return zero_slot(id);  // as the evaluator answers
      case DensityKind::flat_cache:
        want_block(node.child[0]);
        return own(id, DensityOp::flat_cache);
      case DensityKind::cache_2d:
        return cached(id, DensityOp::cache_2d_hit, DensityOp::cache_2d_store);
      case DensityKind::cache_once:
        return cached(id, DensityOp::cache_once_hit, DensityOp::cache_once_store);
      case DensityKind::interpolated:
        want_block(node.child[0]);
        return own(id, DensityOp::interpolated);
      case DensityKind::cache_all_in_cell:
      case DensityKind::blend_density:
        return lower(node.child[0]);
      case DensityKind::noise:
        return own(id, DensityOp::noise);
      case DensityKind::shift_noise:
        return own(id, DensityOp::shift_noise);
      case DensityKind::old_blended_noise:
        return own(id, DensityOp::blended_noise);
      case DensityKind::end_islands:
        return own(id, DensityOp::end_islands);
      case DensityKind::shifted_noise: {
        const std::uint32_t sx = lower(node.child[0]);
        const std::uint32_t sy = lower(node.child[1]);
        const std::uint32_t sz = lower(node.child[2]);
        return own(id, DensityOp::shifted_noise, sx, sy, sz);
      }
      case DensityKind::find_top_surface:
        // A single point's code runs at its one position.
        if (single_point_) return own(id, DensityOp::evaluate);
        want_block(node.child[0]);
        return own(id, DensityOp::find_top_surface, lower(node.child[1]));
      case DensityKind::weird_scaled_sampler:
        return own(id, DensityOp::weird_scaled_sampler, lower(node.child[0]));
      case DensityKind::clamp:
        return own(id, DensityOp::clamp, lower(node.child[0]));
      case DensityKind::unary:
        return own(id, DensityOp::unary, lower(node.child[0]));
      case DensityKind::math_unary:
        return own(id, DensityOp::math_unary, lower(node.child[0]));
      case DensityKind::math_two_operand: {
        const std::uint32_t a = lower(node.child[0]);
        return own(id, DensityOp::math_two_operand, a, lower(node.child[1]));
      }
      case DensityKind::two_operand:
        return lower_two_operand(id, node);
      case DensityKind::range_choice: {
        const std::uint32_t input = lower(node.child[0]);
        const std::uint32_t out = result_slot(id);
        const std::uint32_t skip = emit({.op = DensityOp::range_skip, .node = id, .a = input});
        emit({.op = DensityOp::move, .node = id, .out = out, .a = lower_lazily(node.child[1])});
        const std::uint32_t done = emit({.op = DensityOp::jump, .node = id});
        land(skip);
        emit({.op = DensityOp::move, .node = id, .out = out, .a = lower_lazily(node.child[2])});
        land(done);
        learn(id, out);
        return out;
      }
      case DensityKind::or_else: {
        const std::uint32_t argument = lower(node.child[0]);
        const std::uint32_t out = result_slot(id);
        const std::uint32_t skip = emit({.op = DensityOp::or_else_skip, .node = id, .out = out, .a = argument});
        emit({.op = DensityOp::move, .node = id, .out = out, .a = lower_lazily(node.child[1])});
        land(skip);
        learn(id, out);
        return out;
      }
      case DensityKind::spline:
        // Its coordinates are read as the walk needs them, each from its block.
        for_each_operand(program_, node, [&](DensityNodeId coordinate) { want_block(coordinate); });
        return own(id, DensityOp::spline);
      case DensityKind::y_clamped_gradient:
        return own(id, DensityOp::y_clamped_gradient);
      case DensityKind::coordinate:
        if (single_point_) return id;  // filled before the code runs
        return own(id, DensityOp::coordinate);
      case DensityKind::axis_clamped_gradient:
        return own(id, DensityOp::axis_clamped_gradient);
      case DensityKind::distance:
      case DensityKind::dot_product:
      case DensityKind::shifted_input:
        return own(id, DensityOp::evaluate);
    }
    std::unreachable();
  }

  std::uint32_t lower_two_operand(DensityNodeId id, const CompiledNode& node) {
    const std::uint32_t a = lower(node.child[0]);
    const auto op = static_cast<TwoOperandOp>(node.op);
    if (op == TwoOperandOp::add) return own(id, DensityOp::add, a, lower(node.child[1]));
    const DensityOp apply =
        op == TwoOperandOp::mul ? DensityOp::mul : (op == TwoOperandOp::min ? DensityOp::min : DensityOp::max);
    const CompiledNode& first = program_.nodes[node.child[0]];
    const CompiledNode& second = program_.nodes[node.child[1]];
    // A constant second operand has no code to leave out; a constant first
    // one settles the short cut here (the instruction applies it again).
    bool may_skip = second.kind != DensityKind::constant;
    if (may_skip && first.kind == DensityKind::constant) {
      const double v = first.value[0];
      const bool skips =
          op == TwoOperandOp::mul ? v == 0.0 : (op == TwoOperandOp::min ? v < second.lower : v > second.upper);
      if (skips) return own(id, apply, a, a);  // the second operand is never read
      may_skip = false;
    }
    if (!may_skip) return own(id, apply, a, lower(node.child[1]));
    const DensityOp skip_op = op == TwoOperandOp::mul   ? DensityOp::mul_skip
                              : op == TwoOperandOp::min ? DensityOp::min_skip
                                                        : DensityOp::max_skip;
    const std::uint32_t out = result_slot(id);
    const std::uint32_t skip = emit({.op = skip_op, .node = id, .out = out, .a = a, .b = node.child[1]});
    const std::uint32_t b = lower_lazily(node.child[1]);
    emit({.op = apply, .node = id, .out = out, .a = a, .b = b});
    land(skip);
    learn(id, out);
    return out;
  }

  const DensityProgram& program_;
  const std::size_t mode_;
  const bool single_point_;
  DensityPlan plan_;
  std::vector<bool> known_;
  std::vector<std::uint32_t> known_slot_;
  std::vector<std::uint32_t> constant_slot_;
  std::vector<DensityNodeId> trail_;
  std::vector<bool> queued_;
  std::vector<std::uint32_t> parents_;
  std::deque<DensityNodeId> pending_;
  std::uint32_t zero_slot_ = 0;
};

}  // namespace

DensityPlan lower_density_plan(const DensityProgram& program, DensityEvalMode mode) {
  return PlanLowering(program, mode).run();
}

}  // namespace vrl::wg
