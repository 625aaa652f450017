#pragma once
// The density functions and noises of one stack, keyed by normalised id.
#include <string>
#include <unordered_map>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/density/density_function.h"
#include "worldgen_core/density/noise_parameters.h"

namespace vrl::wg {

struct DensityRegistry {
  std::unordered_map<std::string, DensityRef> density_functions;
  std::unordered_map<std::string, NoiseParameters> noises;
};

// Parses every density function (in key order) and every noise. The first
// density function that fails decides the error; noises cannot fail. When two
// keys normalise to the same id, the one that sorts last wins.
Result<DensityRegistry> load_density_registry(const json::SortedJson& density_functions, const json::SortedJson& noises,
                                              bool mdf_mode);

// The registered function, or the failure text naming the missing id.
Result<DensityRef> lookup_density_function(const DensityRegistry& registry, const std::string& id);

}  // namespace vrl::wg
