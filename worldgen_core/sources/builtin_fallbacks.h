#pragma once
// The small built-in set of definitions that a preview stack falls back on
// where the vanilla data of its version lacks an id.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "worldgen_core/sources/source_resources.h"

namespace vrl::wg {

struct BuiltinNoise {
  std::string_view id;
  int first_octave;
  std::vector<double> amplitudes;
};

// The 49 built-in noises.
std::span<const BuiltinNoise> builtin_noises();
// {"amplitudes":[...],"firstOctave":n}
json::SortedJson noise_parameters_to_json(const BuiltinNoise& noise);

// The 21 built-in density functions, in the order they are added.
std::vector<std::pair<std::string, json::SortedJson>> builtin_density_functions();

void insert_noise_if_absent(ResourceMap& noises, const BuiltinNoise& noise);
void insert_density_function_if_absent(ResourceMap& density_functions, const std::string& id,
                                       const json::SortedJson& definition);

}  // namespace vrl::wg
