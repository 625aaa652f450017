#pragma once
// The operands of a compiled node: the nodes it evaluates directly,
// including the coordinates of its spline and of the splines nested in it.
#include <vector>

#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

// Calls `visit` with a reference to every operand id that `node` holds, so
// that a mutable program can have them rewritten. Program and Node are
// DensityProgram and CompiledNode, const or not alike.
template <typename Program, typename Node, typename Visit>
inline void for_each_operand_ref(Program& program, Node& node, Visit&& visit) {
  switch (node.kind) {
    case DensityKind::flat_cache:
    case DensityKind::cache_all_in_cell:
    case DensityKind::cache_2d:
    case DensityKind::cache_once:
    case DensityKind::interpolated:
    case DensityKind::blend_density:
    case DensityKind::weird_scaled_sampler:
    case DensityKind::clamp:
    case DensityKind::unary:
    case DensityKind::math_unary: visit(node.child[0]); return;
    case DensityKind::find_top_surface:
    case DensityKind::two_operand:
    case DensityKind::math_two_operand:
    case DensityKind::or_else:
      visit(node.child[0]);
      visit(node.child[1]);
      return;
    case DensityKind::shifted_noise:
    case DensityKind::range_choice:
      visit(node.child[0]);
      visit(node.child[1]);
      visit(node.child[2]);
      return;
    case DensityKind::shifted_input:
      for (auto& child : node.child) visit(child);
      return;
    case DensityKind::distance:
    case DensityKind::dot_product: {
      const DensityList& list = program.lists[node.slot];
      for (std::uint32_t i = 0; i < list.first_count; ++i) visit(program.list_nodes[list.first_begin + i]);
      for (std::uint32_t i = 0; i < list.second_count; ++i) visit(program.list_nodes[list.second_begin + i]);
      return;
    }
    case DensityKind::spline: {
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
    case DensityKind::constant:
    case DensityKind::reference:
    case DensityKind::old_blended_noise:
    case DensityKind::noise:
    case DensityKind::shift_noise:
    case DensityKind::end_islands:
    case DensityKind::y_clamped_gradient:
    case DensityKind::coordinate:
    case DensityKind::axis_clamped_gradient:
    case DensityKind::unsupported: return;
  }
}

// Calls `visit` with every node that `node` evaluates directly.
template <typename Visit>
inline void for_each_operand(const DensityProgram& program, const CompiledNode& node, Visit&& visit) {
  for_each_operand_ref(program, node, [&](DensityNodeId id) { visit(id); });
}

}  // namespace vrl::wg
