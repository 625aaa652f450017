// The evaluation analysis of a compiled program: which nodes are pure
// functions of the position, which of them several parents share, and
// which flat caches may keep more than one column; and whether a node's
// single-point value matches the chunk's at quart positions.
#include <atomic>
#include <utility>
#include <vector>

#include "worldgen_core/density/density_merge.h"
#include "worldgen_core/density/density_operands.h"
#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

namespace {

// Kinds for which a position memo would cost more than it saves: cheap
// ones, and in the noise chunk the caches, which keep values themselves.
bool cheap_or_cached(DensityKind kind, DensityEvalMode mode) {
  const DensityKindInfo& info = density_kind_info(kind);
  if (info.work == DensityWork::trivial) return true;
  return info.slot == DensitySlot::cache_cell && mode == DensityEvalMode::noise_chunk;
}

// Whether the node's value at (x, y, z) is the same for every finite y,
// given its operands' answers. A zero y scale makes the noise input a zero
// of either sign, which every noise treats alike.
bool y_independent_kind(const CompiledNode& node) {
  switch (density_kind_info(node.kind).y) {
    case DensityYUse::ignores_y:
      return true;
    case DensityYUse::reads_y:
      return false;
    case DensityYUse::axis:
      return static_cast<Axis>(node.op) != Axis::y;
    case DensityYUse::y_scale:
      return node.value[1] == 0.0;
    case DensityYUse::shift_mode:
      return static_cast<ShiftMode>(node.op) != ShiftMode::shift;
  }
  std::unreachable();
}

// Kinds that sample a noise or walk a spline themselves.
bool samples_noise(DensityKind kind) { return density_kind_info(kind).work == DensityWork::samples; }

}  // namespace

namespace {

// Chooses the memos of one evaluation mode.
void assign_memos(DensityProgram& program, DensityEvalMode mode, const std::vector<std::uint32_t>& parents,
                  const std::vector<bool>& only_flat_cache_parents) {
  const std::size_t count = program.nodes.size();
  const bool in_chunk = mode == DensityEvalMode::noise_chunk;
  const auto m = static_cast<std::size_t>(mode);
  // Children always precede their parents, so one forward pass decides.
  std::vector<bool> pure(count, true);
  std::vector<bool> y_independent(count, true);
  std::vector<bool> costly(count, false);  // samples a noise not behind a flat cache
  for (std::size_t i = 0; i < count; ++i) {
    const CompiledNode& node = program.nodes[i];
    // In the chunk a cache_2d keeps the value of the first y it saw in a
    // column; only under flat caches (which always read y 0) is that y
    // fixed. As a single point every marker passes through.
    bool is_pure = !in_chunk || node.kind != DensityKind::cache_2d || (parents[i] > 0 && only_flat_cache_parents[i]);
    // A flat cache in the chunk reads y 0 and keeps its value.
    const bool chunk_flat_cache = in_chunk && node.kind == DensityKind::flat_cache;
    bool flat = chunk_flat_cache || y_independent_kind(node);
    bool is_costly = samples_noise(node.kind);
    for_each_operand(program, node, [&](DensityNodeId child) {
      is_pure = is_pure && pure[child];
      if (chunk_flat_cache) return;
      flat = flat && y_independent[child];
      is_costly = is_costly || costly[child];
    });
    pure[i] = is_pure;
    y_independent[i] = flat;
    costly[i] = is_costly;
  }
  if (in_chunk) program.pure_in_chunk = pure;
  if (!in_chunk) program.y_independent_as_point = y_independent;
  // A column memo belongs at the top of a y-independent part: below a parent
  // that depends on y.
  std::vector<bool> below_y_dependent(count, false);
  const auto merged_copy = [&](std::size_t i) { return program.canonical[i] != i; };
  for (std::size_t i = 0; i < count; ++i) {
    if (y_independent[i] || merged_copy(i)) continue;
    for_each_operand(program, program.nodes[i], [&](DensityNodeId child) { below_y_dependent[child] = true; });
  }
  for (std::size_t i = 0; i < count; ++i) {
    CompiledNode& node = program.nodes[i];
    if (in_chunk && node.kind == DensityKind::flat_cache) {
      program.flat_four_columns[node.slot] = pure[node.child[0]];
    }
    node.memo_kind[m] = MemoKind::none;
    if (merged_copy(i) || !pure[i] || cheap_or_cached(node.kind, mode)) continue;
    if (y_independent[i] && costly[i] && below_y_dependent[i]) {
      node.memo_kind[m] = MemoKind::column;
      node.memo[m] = program.column_memo_count++;
    } else if (parents[i] >= 2) {
      node.memo_kind[m] = MemoKind::position;
      node.memo[m] = program.position_memo_count++;
    }
  }
}

}  // namespace

void prepare_density_program(DensityProgram& program) {
  static std::atomic<std::uint64_t> identities{0};
  if (program.identity == 0) program.identity = ++identities;
  merge_identical_pure_nodes(program);
  const std::size_t count = program.nodes.size();
  std::vector<std::uint32_t> parents(count, 0);
  std::vector<bool> only_flat_cache_parents(count, true);
  for (std::size_t i = 0; i < count; ++i) {
    // A merged copy is never evaluated: nobody points at it any more.
    if (program.canonical[i] != i) continue;
    const CompiledNode& node = program.nodes[i];
    for_each_operand(program, node, [&](DensityNodeId child) {
      ++parents[child];
      if (node.kind != DensityKind::flat_cache) only_flat_cache_parents[child] = false;
    });
  }
  program.position_memo_count = 0;
  program.column_memo_count = 0;
  program.flat_four_columns.assign(program.flat_cache_count, false);
  program.shared_bound_slot.assign(count, 0);
  program.shared_bound_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (parents[i] < 2) continue;
    program.shared_bound_slot[i] = ++program.shared_bound_count;
  }
  assign_memos(program, DensityEvalMode::noise_chunk, parents, only_flat_cache_parents);
  assign_memos(program, DensityEvalMode::single_point, parents, only_flat_cache_parents);
  program.point_plan = lower_density_plan(program, DensityEvalMode::single_point);
  program.chunk_plan = lower_density_plan(program, DensityEvalMode::noise_chunk);
  program.analysed_node_count = count;
}

bool single_point_matches_chunk_at_quarts(const DensityProgram& program, std::uint32_t root) {
  std::vector<bool> seen(program.nodes.size(), false);
  std::vector<DensityNodeId> pending{canonical_node(program, root)};
  while (!pending.empty()) {
    const DensityNodeId id = pending.back();
    pending.pop_back();
    if (seen[id]) continue;
    seen[id] = true;
    const CompiledNode& node = program.nodes[id];
    switch (density_kind_info(node.kind).at_quarts) {
      case DensityAtQuarts::same:
        break;
      case DensityAtQuarts::differs:
        return false;
      case DensityAtQuarts::same_if_argument_ignores_y:
        if (!program.y_independent_as_point[node.child[0]]) return false;
        break;
    }
    for_each_operand(program, node, [&](DensityNodeId child) { pending.push_back(child); });
  }
  return true;
}

}  // namespace vrl::wg
