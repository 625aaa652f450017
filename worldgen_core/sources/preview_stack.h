#pragma once
// The preview stack document in its profile form: everything one map preview
// evaluates, with the origin of each definition and the warnings met while
// reading the sources. Fields are in the order the document writes them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/preview_stack_schema.h"
#include "platform/json_io.h"
#include "platform/result.h"
#include "worldgen_core/sources/source_resources.h"

namespace vrl::wg {

struct ResourceOrigins {
  OriginMap density_functions;
  OriginMap noises;
  OriginMap noise_generator_settings;
  OriginMap dimensions;
};

// NativeSourceProfilePreviewStackPayload
struct PreviewStackPayload {
  std::string schema = kPreviewStackSchema;
  std::string seed;
  std::string dimension;
  std::string source_stack_fingerprint;
  std::string preset = "minecraft:normal";
  std::vector<std::string> selected_source_keys;
  std::string source_profile_path;
  ResourceOrigins resource_origins;
  ResourceMap density_functions;
  ResourceMap noises;
  json::SortedJson noise_generator_settings_json;
  std::optional<std::string> noise_generator_settings_id;
  json::SortedJson biome_source_json;
  std::optional<std::string> surface_density_function_id;
  std::optional<std::string> terrain_density_function_id;
  std::int32_t y = 320;
  bool project_down = true;
  bool surface_biomes = true;
  std::string cave_view = "off";
  std::int32_t level_min_y = -64;
  std::int32_t level_max_y = 320;
  bool mdf_mode = false;
  std::vector<std::string> warnings;
};

// The document as one JSON value: top-level members in the fixed order,
// members of every other object in byte order of their names.
json::Json preview_stack_to_json(const PreviewStackPayload& record);
// The member resourceOrigins.
json::Json serialize_resource_origins_field(const ResourceOrigins& origins);
// Compact JSON text of the document; the same record always gives the same bytes.
Result<std::string> serialize_preview_stack(const PreviewStackPayload& record);

}  // namespace vrl::wg
