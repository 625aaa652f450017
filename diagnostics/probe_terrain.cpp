/*
 * Decides whether overrides can touch terrain by following references through the baseline
 * document. The document's shape is checked first, then the terrain roots are gathered, a walk
 * collects the ids reachable from them, and each override's resource is looked up among those ids.
 * Ids are normalised on both sides, so different spellings of one id meet.
 */
#include "diagnostics/probe_terrain.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "worldgen_core/density/resource_id.h"

namespace vrl::diagnostics {
namespace {

using Json = json::SortedJson;

// Null stands both for a value that is not an object and for an absent key. A member holding JSON
// null still gives a pointer, and the pointer lives only as long as `object`.
const Json* object_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The density functions and noises that `roots` may read, by normalised id.
struct Reached {
  std::set<std::string> density_functions;
  std::set<std::string> noises;
};

// `pending` is a work list taken by value, so deep nesting uses no call stack. It holds pointers
// into the baseline document, which must stay unchanged during the walk.
Reached reached_from(std::vector<const Json*> pending, const Json& density_functions, const Json& noises) {
  // Two keys may name one id ("a" and "minecraft:a"): both are reached.
  std::map<std::string, std::vector<const Json*>> functions_by_id;
  for (const auto& [key, value] : density_functions.items()) {
    functions_by_id[wg::normalize_resource_id(key)].push_back(&value);
  }
  std::set<std::string> noise_ids;
  // Only the ids of noises are kept: a noise definition is not walked for further references.
  for (const auto& [key, value] : noises.items()) noise_ids.insert(wg::normalize_resource_id(key));

  Reached reached;
  const auto visit_text = [&](const std::string& text) {
    const std::string id = wg::normalize_resource_id(text);
    // There is no early return, because one id may name both a noise and a density function, and
    // then both count.
    if (noise_ids.contains(id)) reached.noises.insert(id);
    const auto found = functions_by_id.find(id);
    // A function's definitions are queued only the first time its id is seen, which ends cycles:
    // if a reads b and b reads a, the second visit to a stops here.
    if (found == functions_by_id.end() || !reached.density_functions.insert(id).second) return;
    for (const Json* definition : found->second) pending.push_back(definition);
  };
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      visit_text(value->get_ref<const std::string&>());
    } else if (value->is_object()) {
      for (const auto& [key, member] : value->items()) {
        // Keys are tested like values; one that happens to match an id can only turn the answer
        // towards no.
        visit_text(key);
        pending.push_back(&member);
      }
    } else if (value->is_array()) {
      for (const Json& element : *value) pending.push_back(&element);
    }
  }
  return reached;
}

}  // namespace

bool overrides_keep_terrain(const Json& baseline, std::span<const ProbeOverride> overrides) {
  // Another grammar may name its references otherwise.
  const Json* mdf_mode = object_member(baseline, "mdfMode");
  // Absent or exactly false goes on; true, null or a value of another type gives no.
  if (mdf_mode != nullptr && *mdf_mode != false) return false;
  const Json* density_functions = object_member(baseline, "densityFunctions");
  const Json* noises = object_member(baseline, "noises");
  if (density_functions == nullptr || !density_functions->is_object() || noises == nullptr || !noises->is_object()) {
    return false;
  }
  const Json* settings = object_member(baseline, "noiseGeneratorSettingsJson");
  const Json* router = settings == nullptr ? nullptr : object_member(*settings, "noise_router");
  const Json* final_density = router == nullptr ? nullptr : object_member(*router, "final_density");
  // Without this root the walk could reach too little, and an override that matters would seem
  // harmless.
  if (final_density == nullptr) return false;

  std::vector<const Json*> roots = {final_density};
  // These ids are JSON texts, so the walk resolves them like any other reference.
  for (const char* key : {"surfaceDensityFunctionId", "terrainDensityFunctionId"}) {
    if (const Json* id = object_member(baseline, key)) roots.push_back(id);
  }
  const Reached reached = reached_from(std::move(roots), *density_functions, *noises);
  // If the final density names a and a names noise b, an override of noise "b" gives no, while one
  // of a noise nothing reached names passes. With no overrides the answer is yes.
  for (const ProbeOverride& override_value : overrides) {
    const std::string id = wg::normalize_resource_id(override_value.resource);
    if (override_value.kind == "noise") {
      if (reached.noises.contains(id)) return false;
    } else if (override_value.kind == "density_function") {
      if (reached.density_functions.contains(id)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vrl::diagnostics
