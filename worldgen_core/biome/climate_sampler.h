#pragma once
// The climate at a quart position: six functions of the compiled noise
// router, evaluated at the position's block coordinates.
#include <array>

#include "platform/result.h"
#include "worldgen_core/climate/climate_point.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_direct_noises.h"
#include "worldgen_core/density/density_program.h"
#include "worldgen_core/density/density_scratch.h"

namespace vrl::wg {

// The router functions in evaluation order: temperature, vegetation,
// continents, erosion, depth, ridges. They are nodes of one compiled
// program, which every call is given with the calling thread's scratch.
struct ClimateSampler {
  DensityNodeId temperature = 0;
  DensityNodeId vegetation = 0;
  DensityNodeId continents = 0;
  DensityNodeId erosion = 0;
  DensityNodeId depth = 0;
  DensityNodeId ridges = 0;
  // single_point where all six give the chunk's bits at quart positions
  // (single_point_matches_chunk_at_quarts), which costs less to evaluate.
  DensityEvalMode mode = DensityEvalMode::noise_chunk;
  // As a single point: the functions read as direct noises, and per
  // function in the order above its index in direct.noises, or -1 when the
  // plan computes it (taking the direct values as known).
  DirectNoises direct{};
  std::array<std::int32_t, 6> direct_index{-1, -1, -1, -1, -1, -1};
};

// Fails with "router field" when the context's router is not compiled.
Result<ClimateSampler> build_climate_sampler(const DensityCompileContext& context);

// Quart coordinates go through the 32-bit wrap and times 4 (wrapping) to
// the block position where all six functions are read.
TargetPoint sample_climate_target(const ClimateSampler& sampler, const DensityProgram& program, DensityScratch& scratch,
                                  double quart_x, double quart_y, double quart_z);

}  // namespace vrl::wg
