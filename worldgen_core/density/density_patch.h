#pragma once
// Numeric changes to named functions and noises carried into a compiled
// program without compiling it again. A named function whose changed
// definition has the shape of its old one (the same kinds, operations,
// references, noises, list lengths and spline points; other numbers) keeps
// its compiled nodes, whose numbers are replaced in place; a noise with
// other parameters is made again for its slot; every node's bounds are
// then worked out again, children first. The result is the program that
// compiling the changed definitions gives, before its analysis.
#include <optional>
#include <span>
#include <string>

#include "worldgen_core/density/density_compile.h"

namespace vrl::wg {

struct DensityFunctionChange {
  std::string id;  // normalised, as the registry and the reference memos key it
  DensityRef before;
  DensityRef after;
};

struct NoiseParametersChange {
  std::string id;  // normalised
  NoiseParameters parameters;
};

// A copy of `record.raw` with the changes made; none when a function's shape
// changed or a noise cannot be made, which the caller answers by compiling
// the changed definitions whole. `context` is the one the record was
// compiled with (its seed, random source and noise slots).
std::optional<DensityProgram> patch_density_program(const DensityCompileRecord& record,
                                                    const DensityCompileContext& context,
                                                    std::span<const DensityFunctionChange> functions,
                                                    std::span<const NoiseParametersChange> noises);

}  // namespace vrl::wg
