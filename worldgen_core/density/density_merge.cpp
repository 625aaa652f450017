/*
 * Finds compiled nodes that are sure to compute the same value and points their users at the first
 * of them, so that shared work has one id. One forward pass rewrites each node's operands to
 * canonical ids, decides whether the node is pure, and spells it out as a byte string; equal
 * strings mean equal nodes. No node is removed or renumbered: the result is program.canonical,
 * which maps a node to its representative and is read back by a later run.
 */
#include "worldgen_core/density/density_merge.h"

#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "worldgen_core/density/density_operands.h"

namespace vrl::wg {

namespace {

// Copies raw bytes, so pass single scalars: padding inside a struct would make equal values
// differ.
template <typename T>
void append(std::string& key, const T& value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  key.append(bytes, sizeof(T));
}

// A spline's shape: its coordinate and every point, nested splines spelled
// out, so that two copies built from one definition compare equal.
void append_spline(const DensityProgram& program, std::uint32_t index, std::string& key) {
  const CompiledSpline& spline = program.splines[index];
  append(key, spline.coordinate);
  append(key, spline.point_count);
  for (std::uint32_t i = 0; i < spline.point_count; ++i) {
    const std::uint32_t point = spline.first_point + i;
    append(key, std::bit_cast<std::uint32_t>(program.spline_locations[point]));
    append(key, std::bit_cast<std::uint32_t>(program.spline_derivatives[point]));
    const SplinePointValue& value = program.spline_values[point];
    if (value.spline < 0) {
      // The tags keep a constant's bits from matching a nested spline's bytes.
      key.push_back('c');
      append(key, std::bit_cast<std::uint32_t>(value.constant));
    } else {
      key.push_back('s');
      append_spline(program, static_cast<std::uint32_t>(value.spline), key);
    }
  }
}

// Everything that decides a node's value, with operands already canonical.
// Cache slots hold state, not identity, and are left out.
void append_node(const DensityProgram& program, const CompiledNode& node, std::string& key) {
  append(key, node.kind);
  append(key, node.op);
  // Compared as bits: 0.0 and -0.0 stay apart, while NaNs of one pattern match.
  for (double v : node.value) append(key, std::bit_cast<std::uint64_t>(v));
  append(key, std::bit_cast<std::uint64_t>(node.lower));
  append(key, std::bit_cast<std::uint64_t>(node.upper));
  for (DensityNodeId child : node.child) append(key, child);
  switch (density_kind_info(node.kind).slot) {
    case DensitySlot::normal_noise:
      // The object's address, not the slot number: two slots holding one noise still match.
      // Addresses vary between runs, so keys must not outlive the call.
      append(key, program.normal_noises[node.slot].get());
      return;
    case DensitySlot::blended_noise:
      append(key, program.blended_noises[node.slot].get());
      return;
    case DensitySlot::simplex_noise:
      append(key, program.simplex_noises[node.slot].get());
      return;
    case DensitySlot::spline:
      append_spline(program, node.slot, key);
      return;
    case DensitySlot::list: {
      const DensityList& list = program.lists[node.slot];
      // The counts mark where the first list ends: without them, lists (a, b) and (c) would match
      // (a) and (b, c).
      append(key, list.first_count);
      append(key, list.second_count);
      for_each_operand(program, node, [&](DensityNodeId id) { append(key, id); });
      return;
    }
    case DensitySlot::none:
    case DensitySlot::cache_cell:
    case DensitySlot::corner_memo:
      return;
  }
}

}  // namespace

void merge_identical_pure_nodes(DensityProgram& program) {
  const std::size_t count = program.nodes.size();
  const std::vector<DensityNodeId> earlier = std::move(program.canonical);
  const auto merged_before = [&](std::size_t i) { return i < earlier.size() && earlier[i] != i; };

  // Parents as compiled: a cache_2d is pure only under flat caches, which
  // always read it at y 0.
  std::vector<std::uint32_t> parents(count, 0);
  std::vector<bool> only_flat_cache_parents(count, true);
  for (std::size_t i = 0; i < count; ++i) {
    if (merged_before(i)) continue;
    const CompiledNode& node = program.nodes[i];
    for_each_operand(program, node, [&](DensityNodeId child) {
      ++parents[child];
      if (node.kind != DensityKind::flat_cache) only_flat_cache_parents[child] = false;
    });
  }

  std::vector<DensityNodeId> canonical(count);
  std::vector<bool> pure(count, false);
  std::unordered_map<std::string, DensityNodeId> first_of_key;
  std::string key;
  // Children precede their parents, so one forward pass sees every operand
  // settled before its user.
  for (std::size_t i = 0; i < count; ++i) {
    const auto id = static_cast<DensityNodeId>(i);
    if (merged_before(i)) {
      canonical[i] = earlier[i];
      continue;
    }
    CompiledNode& node = program.nodes[i];
    for_each_operand_ref(program, node, [&](DensityNodeId& child) { child = canonical[child]; });
    // A node without parents still has its flag at true, so the count is needed to keep a cache_2d
    // that nothing reads as an operand impure.
    bool is_pure = node.kind != DensityKind::cache_2d || (parents[i] > 0 && only_flat_cache_parents[i]);
    // Impurity spreads upwards through every user, flat caches included.
    for_each_operand(program, node, [&](DensityNodeId child) { is_pure = is_pure && pure[child]; });
    pure[i] = is_pure;
    canonical[i] = id;
    // Such a node stands for itself, though its operands have already been redirected.
    if (!is_pure || node.kind == DensityKind::reference || node.kind == DensityKind::unsupported) continue;
    key.clear();
    append_node(program, node, key);
    // On a duplicate key try_emplace keeps the earlier id. With equal constants 0 and 1, node 2 =
    // add(0, 1) and node 3 = add(1, 0) both become add(0, 0), giving canonical 0, 0, 2, 2.
    canonical[i] = first_of_key.try_emplace(key, id).first->second;
  }
  program.canonical = std::move(canonical);
}

}  // namespace vrl::wg
