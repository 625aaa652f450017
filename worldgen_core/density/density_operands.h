#pragma once
// The operands of a compiled node: the nodes it evaluates directly (its
// children, then the nodes of its lists), including the coordinates of its
// spline and of the splines nested in it.
#include <cstddef>
#include <vector>

#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

// Calls `visit` with a reference to every operand id that `node` holds, so
// that a mutable program can have them rewritten. Program and Node are
// DensityProgram and CompiledNode, const or not alike.
template <typename Program, typename Node, typename Visit>
inline void for_each_operand_ref(Program& program, Node& node, Visit&& visit) {
  const DensityKindInfo& info = density_kind_info(node.kind);
  for (std::size_t k = 0; k < info.arguments; ++k) visit(node.child[k]);
  switch (info.slot) {
    case DensitySlot::list: {
      const DensityList& list = program.lists[node.slot];
      for (std::uint32_t i = 0; i < list.first_count; ++i) visit(program.list_nodes[list.first_begin + i]);
      for (std::uint32_t i = 0; i < list.second_count; ++i) visit(program.list_nodes[list.second_begin + i]);
      return;
    }
    case DensitySlot::spline: {
      // Every coordinate of the spline and of the splines nested in it.
      std::vector<std::uint32_t> pending{node.slot};
      while (!pending.empty()) {
        auto& spline = program.splines[pending.back()];
        pending.pop_back();
        visit(spline.coordinate);
        for (std::uint32_t i = 0; i < spline.point_count; ++i) {
          const SplinePointValue& value = program.spline_values[spline.first_point + i];
          if (value.spline >= 0) pending.push_back(static_cast<std::uint32_t>(value.spline));
        }
      }
      return;
    }
    case DensitySlot::none:
    case DensitySlot::cache_cell:
    case DensitySlot::corner_memo:
    case DensitySlot::normal_noise:
    case DensitySlot::blended_noise:
    case DensitySlot::simplex_noise:
      return;
  }
}

// Calls `visit` with every node that `node` evaluates directly.
template <typename Visit>
inline void for_each_operand(const DensityProgram& program, const CompiledNode& node, Visit&& visit) {
  for_each_operand_ref(program, node, [&](DensityNodeId id) { visit(id); });
}

}  // namespace vrl::wg
