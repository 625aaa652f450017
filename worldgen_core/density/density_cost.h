#pragma once
// What one point of a compiled function may cost: how many node evaluations
// a single density_compute can ask for at most, counting a node that its
// memos keep once per position it is asked at. A stack whose function costs
// more is refused before a worker is tied up in it.
#include <cstdint>

#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

// The most node evaluations one point of a compiled function may take; a
// function that would cost more is refused.
inline constexpr double kMaxEvaluationsPerPoint = 1048576.0;  // 2^20

// The node evaluations (at most, saturating at infinity) that
// density_compute(program, scratch, root, ...) may take at one point. The
// program must be prepared (compilation does it).
double density_evaluation_cost(const DensityProgram& program, DensityNodeId root);

}  // namespace vrl::wg
