#include "worldgen_core/sampler/service/vanilla_fill_in.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/minecraft_versions.h"
#include "platform/json_io.h"
#include "worldgen_core/sources/preview_stack_builder.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace vrl::wg {
namespace {

constexpr char kDefaultTerrainFunction[] = "minecraft:overworld/sloped_cheese";
constexpr std::int64_t kDefaultMinY = -64;
constexpr std::int64_t kDefaultMaxY = 320;

struct VersionResources {
  std::string version;  // the version whose data they are
  std::shared_ptr<const VanillaPreviewResources> resources;
};

// The carried resources are parsed once per process and shared; filling a
// document copies only the members it lacks.
Result<VersionResources> resources_for(const StackDocument& document) {
  const auto version = document.find("minecraftVersion");
  if (version != document.end() && version->is_string()) {
    if (auto resources = shared_vanilla_preview_resources(version->get<std::string>())) {
      return VersionResources{version->get<std::string>(), *resources};
    }
  }
  auto fallback = shared_vanilla_preview_resources(versions::kDefaultMinecraftVersion);
  if (!fallback) return fail("embedded 1.21.1 vanilla preview resources must exist");
  return VersionResources{std::string(versions::kDefaultMinecraftVersion), *fallback};
}

bool of_schema(const StackDocument& document) {
  if (!document.is_object()) return false;
  const auto schema = document.find("schema");
  return schema != document.end() && schema->is_string() && schema->get<std::string>() == kPreviewStackSchema;
}

// The carried definitions the fill-in brings: they are the bulk of a filled document.
constexpr const char* kDefinitionMembers[] = {"densityFunctions", "noises", "noiseGeneratorSettingsJson",
                                              "biomeSourceJson"};

const StackDocument* find_in(const ResourceMap& map, const std::string& id) {
  auto found = map.find(id);
  return found == map.end() ? nullptr : &found->second;
}

std::string dimension_id_of(const StackDocument& document) {
  const auto dimension_key = document.find("dimension");
  return dimension_key != document.end() && dimension_key->is_string() ? dimension_key->get<std::string>()
                                                                       : "minecraft:overworld";
}

// The dimension whose entry of the carried data the document is filled from.
std::string carried_dimension_of(const StackDocument& document, const VanillaPreviewResources& resources) {
  const std::string dimension_id = dimension_id_of(document);
  return find_in(resources.dimensions, dimension_id) != nullptr ? dimension_id : "minecraft:overworld";
}

// The dimension's generator object, if it has one.
const StackDocument* generator_of(const StackDocument& document, const VanillaPreviewResources& resources) {
  const StackDocument* dimension = find_in(resources.dimensions, carried_dimension_of(document, resources));
  if (dimension == nullptr || !dimension->is_object()) return nullptr;
  const auto generator = dimension->find("generator");
  if (generator == dimension->end() || !generator->is_object()) return nullptr;
  return &*generator;
}

StackDocument biome_source_of(const StackDocument* generator) {
  if (generator != nullptr) {
    if (auto source = generator->find("biome_source"); source != generator->end()) return *source;
  }
  return StackDocument{{"type", "minecraft:fixed"}, {"biome", "minecraft:plains"}};
}

StackDocument noise_settings_of(const StackDocument* generator, const VanillaPreviewResources& resources) {
  if (generator != nullptr) {
    if (auto settings = generator->find("settings"); settings != generator->end()) {
      if (settings->is_object()) return *settings;
      if (settings->is_string()) {
        if (const StackDocument* named = find_in(resources.noise_settings, settings->get<std::string>())) {
          return *named;
        }
      }
    }
  }
  if (const StackDocument* overworld = find_in(resources.noise_settings, "minecraft:overworld")) return *overworld;
  return StackDocument{
      {"noise", {{"min_y", -64}, {"height", 384}, {"size_horizontal", 1}, {"size_vertical", 2}}},
      {"noise_router", {{"final_density", kDefaultTerrainFunction}}},
  };
}

// The carried surface helper of the generator's named settings, found as a
// profile stack finds its surface function; none for inline settings or a
// dimension without one (the Nether, the End).
std::optional<std::string> surface_helper_of(const StackDocument* generator, const std::string& dimension_id,
                                             const VanillaPreviewResources& resources) {
  if (generator == nullptr) return std::nullopt;
  const auto settings = generator->find("settings");
  if (settings == generator->end() || !settings->is_string()) return std::nullopt;
  return find_stack_density_function_id(resources.density_functions, settings->get<std::string>(), dimension_id,
                                        "snowcapped_surface");
}

std::string terrain_function_of(const StackDocument& settings) {
  if (settings.is_object()) {
    const auto router = settings.find("noise_router");
    if (router != settings.end() && router->is_object()) {
      const auto final_density = router->find("final_density");
      if (final_density != router->end() && final_density->is_string()) return final_density->get<std::string>();
    }
  }
  return kDefaultTerrainFunction;
}

// An integer JSON number within the signed 64-bit range.
std::optional<std::int64_t> whole_number(const StackDocument& object, const char* key) {
  const auto value = object.find(key);
  if (value == object.end()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

PreviewLevelHeights preview_level_heights(const StackDocument& settings) {
  PreviewLevelHeights heights{kDefaultMinY, kDefaultMaxY};
  if (!settings.is_object()) return heights;
  const auto noise = settings.find("noise");
  if (noise == settings.end() || !noise->is_object()) return heights;
  const auto min_y = whole_number(*noise, "min_y");
  const auto height = whole_number(*noise, "height");
  if (min_y) heights.min_y = *min_y;
  std::int64_t top = 0;
  if (min_y && height && !__builtin_add_overflow(*min_y, *height, &top)) heights.max_y = top;
  return heights;
}

namespace {

StackDocument object_of(const ResourceMap& map) {
  StackDocument object = StackDocument::object();
  for (const auto& [id, definition] : map) object[id] = definition;
  return object;
}

}  // namespace

namespace {

// The fill-in's members for `document`: the carried definitions (when
// `definitions`) and the small members, each only where the document lacks it.
Result<StackDocument> fill_members(const StackDocument& document, bool definitions) {
  StackDocument members = StackDocument::object();
  if (!of_schema(document)) return members;
  auto shared = resources_for(document);
  if (!shared) return fail(shared.error());
  const VanillaPreviewResources* resources = shared->resources.get();
  const StackDocument* generator = generator_of(document, *resources);
  const StackDocument settings = noise_settings_of(generator, *resources);
  const PreviewLevelHeights heights = preview_level_heights(settings);

  auto insert_missing = [&](const char* key, auto&& make_value) {
    if (!document.contains(key)) members[key] = make_value();
  };
  // A stack that names no surface function searches the whole level height
  // at Local and Exact. Its Estimate takes the carried helper instead, when
  // the helper, the settings and the functions all come from the carried
  // data: the stack the page installs for a vanilla world.
  if (!document.contains("surfaceDensityFunctionId") && !document.contains("noiseGeneratorSettingsJson") &&
      !document.contains("densityFunctions") && !document.contains("estimateSurfaceDensityFunctionId")) {
    if (auto helper = surface_helper_of(generator, dimension_id_of(document), *resources)) {
      members["estimateSurfaceDensityFunctionId"] = *helper;
    }
  }
  if (definitions) {
    insert_missing("densityFunctions", [&] { return object_of(resources->density_functions); });
    insert_missing("noises", [&] { return object_of(resources->noises); });
    insert_missing("noiseGeneratorSettingsJson", [&] { return settings; });
    insert_missing("biomeSourceJson", [&] { return biome_source_of(generator); });
  }
  insert_missing("surfaceDensityFunctionId", [] { return StackDocument("<none>"); });
  insert_missing("terrainDensityFunctionId", [&] { return StackDocument(terrain_function_of(settings)); });
  insert_missing("y", [] { return StackDocument(320); });
  insert_missing("project_down", [] { return StackDocument(true); });
  insert_missing("surface_biomes", [] { return StackDocument(true); });
  insert_missing("cave_view", [] { return StackDocument("off"); });
  insert_missing("levelMinY", [&] { return StackDocument(heights.min_y); });
  insert_missing("levelMaxY", [&] { return StackDocument(heights.max_y); });
  insert_missing("mdfMode", [] { return StackDocument(false); });
  return members;
}

}  // namespace

Status fill_in_vanilla_preview_defaults(StackDocument& document) {
  auto members = fill_members(document, true);
  if (!members) return fail(members.error());
  for (auto& [key, value] : members->items()) document[key] = std::move(value);
  return {};
}

Result<StackDocument> vanilla_fill_members(const StackDocument& document) { return fill_members(document, false); }

std::optional<std::string> vanilla_definitions_key(const StackDocument& document) {
  if (!of_schema(document)) return std::nullopt;
  for (const char* member : kDefinitionMembers) {
    if (document.contains(member)) return std::nullopt;
  }
  auto shared = resources_for(document);
  if (!shared) return std::nullopt;
  // The function ids and the MDF switch as the document gives them (a
  // missing one is filled alike for equal carried data).
  StackDocument key = {{"version", shared->version},
                       {"dimension", carried_dimension_of(document, *shared->resources)},
                       {"given", StackDocument::object()}};
  for (const char* member :
       {"surfaceDensityFunctionId", "estimateSurfaceDensityFunctionId", "terrainDensityFunctionId", "mdfMode"}) {
    if (const auto found = document.find(member); found != document.end()) key["given"][member] = *found;
  }
  return json::dump_compact(key);
}

}  // namespace vrl::wg
