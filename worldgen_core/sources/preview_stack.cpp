#include "worldgen_core/sources/preview_stack.h"

namespace vrl::wg {

namespace {

// Objects of a SortedJson iterate in key order, so the copy keeps byte order.
json::Json ordered_copy(const json::SortedJson& value) { return json::Json(value); }

json::Json object_of(const ResourceMap& map) {
  json::Json object = json::Json::object();
  for (const auto& [id, value] : map) object[id] = ordered_copy(value);
  return object;
}

json::Json object_of(const OriginMap& map) {
  json::Json object = json::Json::object();
  for (const auto& [id, origin] : map) object[id] = origin;
  return object;
}

json::Json text_or_null(const std::optional<std::string>& text) { return text ? json::Json(*text) : json::Json(nullptr); }

}  // namespace

json::Json serialize_resource_origins_field(const ResourceOrigins& origins) {
  json::Json object = json::Json::object();
  object["densityFunctions"] = object_of(origins.density_functions);
  object["noises"] = object_of(origins.noises);
  object["noiseGeneratorSettings"] = object_of(origins.noise_generator_settings);
  object["dimensions"] = object_of(origins.dimensions);
  return object;
}

json::Json preview_stack_to_json(const PreviewStackPayload& record) {
  json::Json document = json::Json::object();
  document["schema"] = record.schema;
  document["seed"] = record.seed;
  document["dimension"] = record.dimension;
  document["sourceStackFingerprint"] = record.source_stack_fingerprint;
  document["preset"] = record.preset;
  document["selectedSourceKeys"] = record.selected_source_keys;
  document["sourceProfilePath"] = record.source_profile_path;
  document["resourceOrigins"] = serialize_resource_origins_field(record.resource_origins);
  document["densityFunctions"] = object_of(record.density_functions);
  document["noises"] = object_of(record.noises);
  document["noiseGeneratorSettingsJson"] = ordered_copy(record.noise_generator_settings_json);
  document["noiseGeneratorSettingsId"] = text_or_null(record.noise_generator_settings_id);
  document["biomeSourceJson"] = ordered_copy(record.biome_source_json);
  document["surfaceDensityFunctionId"] = text_or_null(record.surface_density_function_id);
  document["terrainDensityFunctionId"] = text_or_null(record.terrain_density_function_id);
  document["y"] = record.y;
  document["project_down"] = record.project_down;
  document["surface_biomes"] = record.surface_biomes;
  document["cave_view"] = record.cave_view;
  document["levelMinY"] = record.level_min_y;
  document["levelMaxY"] = record.level_max_y;
  document["mdfMode"] = record.mdf_mode;
  document["warnings"] = record.warnings;
  return document;
}

Result<std::string> serialize_preview_stack(const PreviewStackPayload& record) {
  try {
    return json::dump_compact(preview_stack_to_json(record));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace vrl::wg
