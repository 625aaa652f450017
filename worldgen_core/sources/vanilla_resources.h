#pragma once
// The vanilla worldgen definitions of one supported Minecraft version, read
// from the archive the program carries, with the normal world preset's
// dimensions completed and their named multi-noise presets expanded.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/sources/source_resources.h"

namespace vrl::wg {

struct VanillaVersion {
  std::string_view id;     // "1_21_1"
  std::string_view label;  // names the archive in warnings
};

// The supported versions, oldest first.
std::span<const VanillaVersion> vanilla_version_table();

struct VanillaPreviewResources {
  std::vector<std::string> warnings;
  ResourceMap density_functions;
  ResourceMap noises;
  ResourceMap noise_settings;
  ResourceMap dimensions;
  ResourceMap world_presets;
};

// Fails only for an id outside the version table; problems inside the
// carried archive are warnings. Each version's archive is read and parsed
// once per process (safe from any thread) and shared read-only from then on.
Result<std::shared_ptr<const VanillaPreviewResources>> shared_vanilla_preview_resources(std::string_view version_id);

// A copy of the shared resources, for callers that take them apart.
Result<VanillaPreviewResources> resolve_vanilla_preview_resources(std::string_view version_id);

// Replaces a named multi-noise preset ("minecraft:nether", "minecraft:overworld...")
// by the explicit parameter list of the version; leaves anything else alone.
void expand_multi_noise_preset(std::string_view version_id, json::SortedJson& biome_source);

// The name of the carried parameter list that a preset of that version uses,
// or nothing for presets without one.
std::optional<std::string_view> parameter_list_for_preset(std::string_view version_id, std::string_view preset);

// The JSON text of a carried parameter list ("nether_list", "overworld_list_base", ...).
Result<std::string> carried_parameter_list_text(std::string_view list_name);

}  // namespace vrl::wg
