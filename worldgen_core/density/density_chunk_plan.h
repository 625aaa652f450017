#pragma once
// The noise-chunk form of a compiled program (DensityEvalMode::noise_chunk):
// straight code over value slots, as the single-point form
// (density_point_plan.h), with the chunk's markers as steps of their own.
// In the chunk a function is asked at other positions than the query's (the
// corners of a cell, a flat cache's quart column at y 0), so the code comes
// in blocks, each run at one position:
// - a block computes one node at the position it is entered with: through
//   the node's memo, if it keeps one, else by its code, ended by `ret`;
// - flat_cache and interpolated are one step each, which enters the block
//   of their argument at the quart column or at each corner the memos do
//   not hold; cache_2d and cache_once are a test that jumps over their
//   argument's code when their cell holds the position, and a store after
//   it; cache_all_in_cell and blend_density pass through;
// - every value a block computes has a slot of its own, so no block
//   overwrites what another still reads (a block is never entered while it
//   runs: that would take a cycle in the graph);
// - a node computed once in a block is read again from its slot only if it
//   is pure in the chunk; any other node (a cache_2d remembers its column's
//   first y) runs again at every use, as the node evaluator has it, so the
//   caches see the same questions in the same order;
// - where the evaluator leaves an operand unevaluated (the zero of a mul,
//   the bounds of a min or max, a range choice, an or_else) the code jumps
//   over that operand's code;
// - a node that keeps a memo, and a node that is not pure and that several
//   parents name, is `call`ed: its block is entered at the position;
// - the kinds that move the position or walk lists (shifted_input,
//   distance, dot_product) are handed to the node evaluator.
// Each instruction writes slot `out` and reads the fields its DensityKind
// keeps in `node` (density_program.h), so the values keep their bits.
#include <cstdint>
#include <vector>

namespace vrl::wg {

struct DensityProgram;

enum class ChunkOp : std::uint8_t {
  noise,                  // node's own rule, reading nothing else
  shifted_noise,          // a, b, c: the shifts
  shift_noise,
  blended_noise,
  end_islands,
  weird_scaled_sampler,   // a: the input
  clamp,                  // a
  unary,                  // a
  math_unary,             // a
  math_two_operand,       // a, b
  add,                    // a, b
  mul,                    // a, b
  min,                    // a, b
  max,                    // a, b
  mul_skip,               // a == 0: out is 0; go to target
  min_skip,               // a below the second operand's lower bound: a; go to target
  max_skip,               // a above the second operand's upper bound: a; go to target
  range_skip,             // a outside [min, max): go to target
  or_else_skip,           // a finite: a; go to target
  move,                   // out = a
  jump,                   // go to target
  spline,                 // its coordinates' blocks entered as the walk asks
  y_clamped_gradient,
  coordinate,
  axis_clamped_gradient,
  find_top_surface,       // a: the upper bound; the density's block entered per step
  flat_cache,             // the argument's block at the quart column, unless the cell holds it
  cache_2d_hit,           // the cell holds the column: out = its value; go to target
  cache_2d_store,         // the cell keeps a for the column; out = a
  cache_once_hit,         // the cell holds the position: out = its value; go to target
  cache_once_store,       // the cell keeps a for the position; out = a
  interpolated,           // the argument's block at the corners the memo lacks
  call,                   // out = node's block at the position
  evaluate,               // out = node by the node evaluator
  ret,                    // the block's value is a
};

struct ChunkInstruction {
  ChunkOp op = ChunkOp::ret;
  std::uint32_t node = 0;
  std::uint32_t out = 0;              // the slot written
  std::uint32_t a = 0, b = 0, c = 0;  // slots read
  std::uint32_t target = 0;           // an index into the plan's code
};

struct ChunkPlan {
  std::vector<ChunkInstruction> code;
  // Per node: the first instruction of its block, or -1 when it has none.
  std::vector<std::int32_t> block;
  // Per slot: the value it holds before any code runs (constants; else 0).
  std::vector<double> initial_values;
};

// The plan of a prepared program (memos assigned, pure nodes known);
// prepare_density_program builds it. Every router entry and every node that
// nothing names has a block, and so have both operands of such a root when
// it is a min (density_positive enters them by themselves).
ChunkPlan lower_for_noise_chunk(const DensityProgram& program);

}  // namespace vrl::wg
