#include "worldgen_core/density/density_cost.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_operands.h"

namespace vrl::wg {
namespace {

// How many times a node asks for an operand per evaluation of its own.
double operand_factor(const DensityProgram& program, const CompiledNode& node, DensityNodeId operand) {
  switch (density_kind_info(node.kind).demand) {
    case OperandDemand::once:
      return 1.0;
    case OperandDemand::cell_corners:
      return 8.0;
    case OperandDemand::top_surface_steps: {
      if (operand != node.child[0]) return 1.0;
      // One density per step from the upper bound's largest value down to
      // the lower bound.
      const double lower = node.value[0], step = node.value[1];
      const double top = program.nodes[node.child[1]].upper;
      const double steps = step > 0.0 ? std::floor((top - lower) / step) + 1.0 : 0.0;
      return std::isfinite(steps) ? std::clamp(steps, 1.0, static_cast<double>(kMaxTopSurfaceSteps))
                                  : static_cast<double>(kMaxTopSurfaceSteps);
    }
  }
  std::unreachable();
}

}  // namespace

double density_evaluation_cost(const DensityProgram& program, DensityNodeId root) {
  root = canonical_node(program, root);
  if (root >= program.nodes.size()) return 0.0;
  // Children precede their parents: one pass from the root down gives each
  // node the evaluations asked of it. A node with a memo is evaluated once
  // per position however many parents ask there, so it takes the largest
  // demand of its parents instead of their sum.
  std::vector<double> times(root + 1, 0.0);
  times[root] = 1.0;
  double total = 0.0;
  for (DensityNodeId i = root + 1; i-- > 0;) {
    if (times[i] == 0.0) continue;
    total += times[i];
    const CompiledNode& node = program.nodes[i];
    for_each_operand(program, node, [&](DensityNodeId child) {
      const double demand = times[i] * operand_factor(program, node, child);
      const CompiledNode& operand = program.nodes[child];
      const bool memoized = operand.memo_kind[static_cast<std::size_t>(DensityEvalMode::noise_chunk)] != MemoKind::none;
      times[child] = memoized ? std::max(times[child], demand) : times[child] + demand;
    });
  }
  return total;
}

}  // namespace vrl::wg
