#pragma once
// Merging identical pure nodes. The router and a stack's own functions are
// compiled in separate passes, so a named function they both use (the
// continents, the offset spline) or an inline noise written twice exists
// once per pass, each copy with its own caches, and a column computes it
// once per copy. A pure node's value depends only on the position, so every
// copy gives the same bits: the copies are folded into the first, whose
// memos they then share. Nodes that are not pure (a cache_2d that keeps the
// value of the first y it saw in a column) are never merged.
#include "worldgen_core/density/density_program.h"

namespace vrl::wg {

// Fills program.canonical and points every operand at its canonical node.
// Run again after more nodes were compiled, it keeps earlier decisions.
void merge_identical_pure_nodes(DensityProgram& program);

}  // namespace vrl::wg
