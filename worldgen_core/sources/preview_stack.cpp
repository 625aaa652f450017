/*
 * Turns a filled preview stack record into a JSON document and then into compact text. Definitions
 * arrive as key-sorted JSON and are copied recursively into the insertion-ordered kind, which
 * keeps the sorted order inside them while the top level follows the order of the assignments. The
 * same inputs therefore give the same member order. Failures thrown on the way are turned into a
 * failed result at the outermost call.
 */
#include "worldgen_core/sources/preview_stack.h"

#include <cstdint>
#include <utility>

namespace vrl::wg {

namespace {

// Objects of a SortedJson iterate in key order, so the copy keeps byte order.
// Copied by hand: the library's conversion between the two kinds is slow for
// documents of this size (a whole multi-noise list).
json::Json ordered_copy(const json::SortedJson& value) {
  using Type = json::SortedJson::value_t;
  // Each kind needs its own case that returns, because running on to std::unreachable below is
  // undefined behaviour.
  switch (value.type()) {
    case Type::object: {
      json::Json object = json::Json::object();
      auto& members = object.get_ref<json::Json::object_t&>();
      members.reserve(value.size());
      // Members are appended without a search for an equal name. This relies on the source object
      // holding each name once, and keeps the copy linear in the number of members.
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), ordered_copy(it.value()));
      return object;
    }
    case Type::array: {
      json::Json array = json::Json::array();
      auto& items = array.get_ref<json::Json::array_t&>();
      items.reserve(value.size());
      for (const auto& item : value) items.push_back(ordered_copy(item));
      return array;
    }
    case Type::string:
      return value.get_ref<const std::string&>();
    case Type::boolean:
      return value.get<bool>();
    case Type::number_integer:
      return value.get<std::int64_t>();
    // Kept apart from signed integers so that large values survive: 18446744073709551615 read as a
    // signed 64-bit number would turn into -1.
    case Type::number_unsigned:
      return value.get<std::uint64_t>();
    case Type::number_float:
      return value.get<double>();
    case Type::null:
    case Type::binary:  // JSON text never yields it
    case Type::discarded:
      return nullptr;
  }
  std::unreachable();
}

// Builds an object with one member per id, in the order the map iterates. As in the copy above,
// appending directly depends on the ids being unique.
json::Json object_of(const ResourceMap& map) {
  json::Json object = json::Json::object();
  auto& members = object.get_ref<json::Json::object_t&>();
  members.reserve(map.size());
  for (const auto& [id, value] : map) members.emplace_back(id, ordered_copy(value));
  return object;
}

json::Json object_of(const OriginMap& map) {
  json::Json object = json::Json::object();
  auto& members = object.get_ref<json::Json::object_t&>();
  members.reserve(map.size());
  for (const auto& [id, origin] : map) members.emplace_back(id, origin);
  return object;
}

// An absent id is written as null, so the member is present in the document either way.
json::Json text_or_null(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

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
  // The first assignment to a name appends it, so the order of these lines is the order in the
  // output. Moving a line changes the bytes that are written.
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
  // A value that was never filled in is null and is written as null.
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
  // The copying and the dump report trouble by throwing; callers of this function get the
  // exception's text as an error instead.
  try {
    return json::dump_compact(preview_stack_to_json(record));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace vrl::wg
