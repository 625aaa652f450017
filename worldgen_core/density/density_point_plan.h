#pragma once
// The single-point form of a compiled program (DensityEvalMode::single_point).
// As a single point every marker passes through and every node is a pure
// function of the position, so a function lowers to straight code over value
// slots instead of a call per node:
// - every node's value has the slot of its id (a marker's is its
//   argument's); constants sit in their slots from the start;
// - a node is computed once per block: a later use reads its slot;
// - where the evaluator leaves an operand unevaluated (the zero of a mul,
//   the bounds of a min or max, a range choice, an or_else) the code jumps
//   over that operand's code, so the same operands run;
// - a node that keeps a memo, that a spline reads as its coordinate, or
//   that nothing names (a root) has a block of its own, ended by `ret` and
//   entered by `call` once per evaluation (a column memo may answer it); it
//   leaves its value in the slot of the first node below its markers;
// - the coordinates' slots are filled before any code runs;
// - the kinds that move the position (shifted_input, find_top_surface) and
//   the rare ones (lists, end islands) are handed to the node evaluator.
// Each instruction writes the slot of `node` and reads the fields its
// DensityKind keeps there (density_program.h), so the values keep their bits.
#include <cstdint>
#include <vector>

namespace vrl::wg {

struct DensityProgram;

enum class PointOp : std::uint8_t {
  noise,                  // node's own rule, reading nothing else
  shifted_noise,          // a, b, c: the shifts
  shift_noise,
  blended_noise,
  weird_scaled_sampler,   // a: the input
  clamp,                  // a
  unary,                  // a
  math_unary,             // a
  math_two_operand,       // a, b
  add,                    // a, b
  mul,                    // a, b
  min,                    // a, b
  max,                    // a, b
  mul_skip,               // a == 0: the node is 0; go to target
  min_skip,               // a below the second operand's lower bound: a; go to target
  max_skip,               // a above the second operand's upper bound: a; go to target
  range_skip,             // a outside [min, max): go to target
  or_else_skip,           // a finite: a; go to target
  move,                   // the node's slot = a
  jump,                   // go to target
  spline,
  y_clamped_gradient,
  axis_clamped_gradient,
  call,                   // the node's block unless this evaluation ran it
  evaluate,               // the node by the node evaluator
  ret,
};

struct PointInstruction {
  PointOp op = PointOp::ret;
  std::uint32_t node = 0;
  std::uint32_t a = 0, b = 0, c = 0;  // slots read
  std::uint32_t target = 0;           // an index into the plan's code
};

struct PointPlan {
  std::vector<PointInstruction> code;
  // Per node: the first instruction of its block, or -1 when it has none.
  std::vector<std::int32_t> block;
  // Per slot: the value it holds before any code runs (constants; else 0).
  std::vector<double> initial_values;
  // Per node: the slot its value lands in (the first node below its
  // markers).
  std::vector<std::uint32_t> value_slot;
  // The coordinate nodes, whose slots a run fills first.
  std::vector<std::uint32_t> coordinates;
};

// Whether the node gives the same bits as a single point and in the noise
// chunk at every block position whose x and z are multiples of 4 inside the
// 32-bit range and whose y is finite: nothing below it interpolates or moves
// the position, and every flat cache and cache_2d below it has an argument
// that does not depend on y (the flat cache then reads the position's own
// column, the cache_2d any y of it alike). The program must be prepared.
bool single_point_matches_chunk_at_quarts(const DensityProgram& program, std::uint32_t root);

// The plan of a prepared program (memos assigned); prepare_density_program
// builds it.
PointPlan lower_for_single_point(const DensityProgram& program);

}  // namespace vrl::wg
