#pragma once
// The straight-code forms of a compiled program, one per evaluation mode:
// instead of a call per node, a function lowers to code over value slots.
// One lowering builds both; where the modes differ, it says so.
// - A node computed once in a block is read again from its slot (in the
//   noise chunk only if it is pure there: any other node, such as a
//   cache_2d that remembers its column's first y, runs again at every use,
//   as the node evaluator has it, so the caches see the same questions in
//   the same order).
// - Where the evaluator leaves an operand unevaluated (the zero of a mul,
//   the bounds of a min or max, a range choice, an or_else) the code jumps
//   over that operand's code, so the same operands run.
// - A node that keeps a memo is `call`ed: it has a block of its own, ended
//   by `ret`. So have every node that nothing names (a root), every router
//   entry and a spline's coordinates, which the walk reads as it needs them.
// - The kinds that move the position or walk lists (shifted_input,
//   distance, dot_product) are handed to the node evaluator.
// Each instruction writes slot `out` and reads the fields its DensityKind
// keeps in `node` (density_program.h), so the values keep their bits.
//
// As a single point (DensityEvalMode::single_point) every marker passes
// through and every node is a pure function of the position:
// - every node's value has the slot of its id (a marker's is its
//   argument's: value_slot); constants sit in their slots from the start;
// - a block runs once per evaluation (a column memo may answer it);
// - the coordinates' slots are filled before any code runs;
// - find_top_surface, which moves the position, goes to the node evaluator.
//
// In the noise chunk (DensityEvalMode::noise_chunk) a function is asked at
// other positions than the query's (the corners of a cell, a flat cache's
// quart column at y 0), so a block computes one node at the position it is
// entered with:
// - flat_cache and interpolated are one step each, which enters the block
//   of their argument at the quart column or at each corner the memos do
//   not hold; cache_2d and cache_once are a test that jumps over their
//   argument's code when their cell holds the position, and a store after
//   it; cache_all_in_cell and blend_density pass through;
// - every value a block computes has a slot of its own, so no block
//   overwrites what another still reads (a block is never entered while it
//   runs: that would take a cycle in the graph);
// - a node that is not pure and that several parents name is `call`ed too,
//   which keeps the code linear in the graph;
// - both operands of a root min have blocks (density_positive enters them
//   by themselves).
#include <cstdint>
#include <vector>

namespace vrl::wg {

struct DensityProgram;
enum class DensityEvalMode : std::uint8_t;

enum class DensityOp : std::uint8_t {
  noise,          // node's own rule, reading nothing else
  shifted_noise,  // a, b, c: the shifts
  shift_noise,
  blended_noise,
  end_islands,
  weird_scaled_sampler,  // a: the input
  clamp,                 // a
  unary,                 // a
  math_unary,            // a
  math_two_operand,      // a, b
  add,                   // a, b
  mul,                   // a, b
  min,                   // a, b
  max,                   // a, b
  mul_skip,              // a == 0: out is 0; go to target
  min_skip,              // a below the lower bound of node b: out is a; go to target
  max_skip,              // a above the upper bound of node b: out is a; go to target
  range_skip,            // a outside [min, max): go to target
  or_else_skip,          // a finite: out is a; go to target
  move,                  // out = a
  jump,                  // go to target
  spline,                // its coordinates' blocks entered as the walk asks
  y_clamped_gradient,
  axis_clamped_gradient,
  call,      // out = node's block (as a single point: unless this evaluation ran it)
  evaluate,  // out = node by the node evaluator
  ret,       // the block's value is a
  // The noise chunk's own steps.
  coordinate,
  find_top_surface,  // a: the upper bound; the density's block entered per step
  flat_cache,        // the argument's block at the quart column, unless the cell holds it
  cache_2d_hit,      // the cell holds the column: out = its value; go to target
  cache_2d_store,    // the cell keeps a for the column; out = a
  cache_once_hit,    // the cell holds the position: out = its value; go to target
  cache_once_store,  // the cell keeps a for the position; out = a
  interpolated,      // the argument's block at the corners the memo lacks
};

struct DensityInstruction {
  DensityOp op = DensityOp::ret;
  std::uint32_t node = 0;
  std::uint32_t out = 0;              // the slot written
  std::uint32_t a = 0, b = 0, c = 0;  // slots read
  std::uint32_t target = 0;           // an index into the plan's code
};

struct DensityPlan {
  std::vector<DensityInstruction> code;
  // Per node: the first instruction of its block, or -1 when it has none.
  std::vector<std::int32_t> block;
  // Per slot: the value it holds before any code runs (constants; else 0).
  std::vector<double> initial_values;
  // As a single point, per node: the slot its value lands in (the first
  // node below its markers).
  std::vector<std::uint32_t> value_slot;
  // As a single point: the coordinate nodes, whose slots a run fills first.
  std::vector<std::uint32_t> coordinates;
};

// The plan of a prepared program (memos assigned, pure nodes known) for one
// evaluation mode; prepare_density_program builds both.
DensityPlan lower_density_plan(const DensityProgram& program, DensityEvalMode mode);

}  // namespace vrl::wg
