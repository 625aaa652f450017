#pragma once
// Evaluating compiled density functions at block positions, in one of two
// modes (DensityEvalMode, density_program.h):
// - noise_chunk (the default) behaves as inside the game's noise chunk:
//   flat_cache reads the quart column at y 0, interpolated nodes interpolate
//   between their cell corners (x, then y, then z), cache_2d keeps the last
//   column;
// - single_point is the game's query of one position outside a noise chunk:
//   the markers pass through to their argument at the position itself, so a
//   fresh position costs one evaluation of each argument instead of the
//   corners of its cell.
// Router entries run as the program's plans (density_plan.h), other nodes
// through the node evaluator, which gives the same bits. The program is only read; the caches and memos live
// in the caller's DensityScratch and survive from call to call, so a scratch
// belongs to one thread while any number of threads share the program. Both
// modes may be mixed on one scratch. The program must be prepared
// (compilation does it).
#include <cstdint>
#include <span>

#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_program.h"
#include "worldgen_core/density/density_scratch.h"

namespace vrl::wg {

// The value of the compiled function rooted at `node`. Never fails:
// undefined arithmetic yields NaN.
double density_compute(const DensityProgram& program, DensityScratch& scratch, DensityNodeId node, double x, double y,
                       double z, DensityEvalMode mode = DensityEvalMode::noise_chunk);

// density_compute through the node evaluator alone, whatever plan the
// node has: the reference the plans are checked against.
double density_compute_by_nodes(const DensityProgram& program, DensityScratch& scratch, DensityNodeId node, double x,
                                double y, double z, DensityEvalMode mode = DensityEvalMode::noise_chunk);

// density_compute of each node in turn at one position, into values (as
// many as both spans hold): one fitting and one evaluator for them all, as
// the climate sampler reads its six router functions.
void density_compute_each(const DensityProgram& program, DensityScratch& scratch, std::span<const DensityNodeId> nodes,
                          double x, double y, double z, std::span<double> values,
                          DensityEvalMode mode = DensityEvalMode::noise_chunk);

// A node's value at a position, worked out before an evaluation there.
struct KnownDensityValue {
  DensityNodeId node = 0;
  double value = 0.0;
};

// density_compute_each as a single point, whose plan takes each known value
// as already computed for its node and the markers below it, where it would
// otherwise compute them. Each must be the node's single-point value at the
// position, bit for bit (density_direct_noises.h reads such values).
void density_compute_each_knowing(const DensityProgram& program, DensityScratch& scratch,
                                  std::span<const DensityNodeId> nodes, double x, double y, double z,
                                  std::span<double> values, std::span<const KnownDensityValue> known);

// Whether density_compute(program, node, x, y, z) (noise chunk) is above 0,
// with less work where the answer is known early: a min whose first operand
// is not positive is not positive, whatever the second.
bool density_positive(const DensityProgram& program, DensityScratch& scratch, DensityNodeId node, double x, double y,
                      double z);

// One router entry of a compiled context at a block position: the call the
// climate sampler and the column sampling make. The router must be compiled.
inline double router_value(const DensityCompileContext& context, DensityScratch& scratch, RouterSlot slot, double x,
                           double y, double z, DensityEvalMode mode = DensityEvalMode::noise_chunk) {
  return density_compute(context.program, scratch, context.router_node(slot), x, y, z, mode);
}

// The longest walk of a find_top_surface search, in steps of its cell
// height; a longer span (or a step that no longer moves y) ends the walk at
// the lower bound.
inline constexpr std::uint32_t kMaxTopSurfaceSteps = 1u << 16;

}  // namespace vrl::wg
