/*
 * Loads a stack's density functions and noises from JSON into two hash maps and finds a function
 * by its id. An input that is not an object leaves its map empty without an error.
 */
#include "worldgen_core/density/density_registry.h"

#include "platform/json_io.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/resource_id.h"

namespace vrl::wg {

Result<DensityRegistry> load_density_registry(const json::SortedJson& density_functions, const json::SortedJson& noises,
                                              bool mdf_mode) {
  DensityRegistry registry;
  // SortedJson keeps object members in ascending byte order of their keys.
  if (density_functions.is_object()) {
    for (const auto& [key, value] : density_functions.items()) {
      auto parsed = parse_density_function(value, mdf_mode);
      // Returning here drops the partly filled registry, so a caller gets every function or none.
      if (!parsed) return fail(std::move(parsed.error()));
      registry.density_functions.insert_or_assign(normalize_resource_id(key), std::move(*parsed));
    }
  }
  if (noises.is_object()) {
    for (const auto& [key, value] : noises.items()) {
      registry.noises.insert_or_assign(normalize_resource_id(key), parse_noise_parameters(value));
    }
  }
  return registry;
}

Result<DensityRef> lookup_density_function(const DensityRegistry& registry, const std::string& id) {
  auto it = registry.density_functions.find(id);
  // The id is compared as given, while the keys went through normalize_resource_id, so callers
  // must pass the normalised form.
  if (it == registry.density_functions.end()) return fail("missing density function '" + id + "' in registry");
  return it->second;
}

}  // namespace vrl::wg
