#pragma once
// Assembly of a source profile's preview stack: the chosen mods and
// datapacks laid over the carried vanilla data of a version, followed from
// the chosen dimension to its generator, settings and biome source.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/sources/preview_stack.h"

namespace vrl::wg {

// Keeps no state: lists the folders and reads the chosen archives anew on
// every call. Fails with the first failing step's text.
Result<PreviewStackPayload> build_preview_stack(std::string_view profile_path,
                                                const std::vector<std::string>& selected_source_keys,
                                                std::string_view seed, std::string_view dimension,
                                                std::string_view minecraft_version, bool include_client_extras);

// The candidate ids for a stack function named by suffix ("snowcapped_surface",
// "map_simple_terrain"), most specific first.
std::vector<std::string> stack_density_function_candidates(const std::optional<std::string>& settings_id,
                                                           std::string_view dimension, std::string_view suffix);
std::optional<std::string> find_stack_density_function_id(const ResourceMap& density_functions,
                                                          const std::optional<std::string>& settings_id,
                                                          std::string_view dimension, std::string_view suffix);

}  // namespace vrl::wg
