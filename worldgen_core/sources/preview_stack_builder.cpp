/*
 * Builds a preview stack record from a profile folder or a single archive. Candidate archives are
 * listed and narrowed to the selection, then definitions are layered: vanilla data, built-in
 * fallbacks for missing ids, optional client jars, and last the selected archives. They gather in
 * one resource set together with the origin of each id. The chosen dimension is then looked up
 * there and followed to its biome source and noise settings, which in turn guide the search for
 * the surface and terrain functions. Lookups must come before the resource maps are moved into the
 * record.
 */
#include "worldgen_core/sources/preview_stack_builder.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "worldgen_core/sources/builtin_fallbacks.h"
#include "worldgen_core/sources/message_text.h"
#include "worldgen_core/sources/profile_folders.h"
#include "worldgen_core/sources/vanilla_resources.h"

namespace vrl::wg {

namespace fs = std::filesystem;

namespace {

// Changes only the bytes A to Z, whatever the locale, so UTF-8 text in a name stays intact.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Gives each archive a key made of its type and its path below the profile. For the profile
// "pack", pack/mods/a.jar gets "mod_jar:mods/a.jar"; when the profile is "pack/mods" itself, the
// key is "mod_jar:a.jar". Selections must use the same form. Mods are listed before datapacks.
std::vector<SourceArchive> find_candidate_sources(const fs::path& path) {
  std::vector<SourceArchive> candidates;
  std::error_code error;
  if (fs::is_directory(path, error)) {
    for (const auto& jar : list_files_with_extension(profile_subfolder(path, "mods"), {"jar"})) {
      candidates.push_back({"mod_jar:" + source_key_path_text(path, jar), jar});
    }
    for (const auto& zip : list_files_with_extension(profile_subfolder(path, "datapacks"), {"zip"})) {
      candidates.push_back({"datapack_zip:" + source_key_path_text(path, zip), zip});
    }
    return candidates;
  }
  std::string name = path.filename().native();
  std::size_t dot = name.rfind('.');
  // A name without a dot, or with only a leading one such as ".jar", has no extension and yields
  // no candidate.
  if (dot == std::string::npos || dot == 0) return candidates;
  std::string extension = lower_ascii(name.substr(dot + 1));
  // Relative to its own folder, a single file's key holds just its file name.
  std::string relative = source_key_path_text(path.parent_path(), path);
  if (extension == "jar") candidates.push_back({"mod_jar:" + relative, path});
  if (extension == "zip") candidates.push_back({"datapack_zip:" + relative, path});
  return candidates;
}

// A launcher keeps the client's extra jars beside its instances:
// <root>/instances/<name>/.minecraft, with the jars under <root>/libraries.
std::optional<fs::path> launcher_root_of(const fs::path& profile) {
  std::error_code error;
  if (!fs::is_directory(profile, error)) return std::nullopt;
  fs::path normal = profile.lexically_normal();
  // A trailing slash leaves an empty file name after normalising; one step up removes it so that
  // the name test below sees ".minecraft".
  if (!normal.has_filename()) normal = normal.parent_path();
  if (normal.filename() != ".minecraft") return std::nullopt;
  // Two steps up: from .minecraft to the instance folder, then to the folder that holds the
  // instances.
  fs::path instances = normal.parent_path().parent_path();
  if (instances.filename() != "instances") return std::nullopt;
  fs::path root = instances.parent_path();
  // A relative path that starts at "instances" has an empty parent, so no root is found for it.
  if (root.empty() || root == instances) return std::nullopt;
  return root;
}

// Overwrites the origin of every id in the map, so it has to run before other sources add their
// definitions.
void give_origin(const ResourceMap& definitions, OriginMap& origins, const std::string& origin) {
  for (const auto& [id, value] : definitions) origins[id] = origin;
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

}  // namespace

// For settings "mod:big/caves", dimension "mod:sky/upper" and suffix "map_simple_terrain" the list
// is "mod:big/caves/map_simple_terrain", "mod:big/upper_caves/map_simple_terrain",
// "mod:map_simple_terrain" and "minecraft:map_simple_terrain". Without a settings id only the last
// remains.
std::vector<std::string> stack_density_function_candidates(const std::optional<std::string>& settings_id,
                                                           std::string_view dimension, std::string_view suffix) {
  std::vector<std::string> candidates;
  const std::string tail(suffix);
  if (settings_id) {
    std::string_view settings = *settings_id;
    std::size_t colon = settings.find(':');
    // An id without a colon belongs to the minecraft namespace. The last two candidates are then
    // equal, which does not affect which one is found first.
    std::string namespace_name = colon == std::string_view::npos ? "minecraft" : std::string(settings.substr(0, colon));
    std::string path =
        colon == std::string_view::npos ? std::string(settings) : std::string(settings.substr(colon + 1));
    candidates.push_back(namespace_name + ":" + path + "/" + tail);

    std::size_t dimension_colon = dimension.find(':');
    std::string_view dimension_path =
        dimension_colon == std::string_view::npos ? dimension : dimension.substr(dimension_colon + 1);
    std::size_t dimension_slash = dimension_path.rfind('/');
    std::string_view dimension_last =
        dimension_slash == std::string_view::npos ? dimension_path : dimension_path.substr(dimension_slash + 1);
    // The dimension's last name goes in front of the last piece of the settings path, not in front
    // of its folders.
    std::size_t last_slash = path.rfind('/');
    std::string prefixed =
        last_slash == std::string::npos
            ? std::string(dimension_last) + "_" + path
            : path.substr(0, last_slash + 1) + std::string(dimension_last) + "_" + path.substr(last_slash + 1);
    candidates.push_back(namespace_name + ":" + prefixed + "/" + tail);
    candidates.push_back(namespace_name + ":" + tail);
  }
  candidates.push_back("minecraft:" + tail);
  return candidates;
}

std::optional<std::string> find_stack_density_function_id(const ResourceMap& density_functions,
                                                          const std::optional<std::string>& settings_id,
                                                          std::string_view dimension, std::string_view suffix) {
  return first_candidate_in_map(stack_density_function_candidates(settings_id, dimension, suffix), density_functions);
}

Result<PreviewStackPayload> build_preview_stack(std::string_view profile_path,
                                                const std::vector<std::string>& selected_source_keys,
                                                std::string_view seed, std::string_view dimension,
                                                std::string_view minecraft_version, bool include_client_extras) {
  const fs::path path = resolve_existing_path(profile_path);
  const std::string shown_path = path_display_text(path);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Path resolution hands back the given text when it finds nothing, so a missing profile is
  // noticed only here.
  if (error || !fs::exists(status)) return fail("Profile path does not exist: " + shown_path);

  // The set drops repeated keys and the caller's order, so the order of the kept archives cannot
  // depend on how the selection was listed.
  const std::set<std::string> selection(selected_source_keys.begin(), selected_source_keys.end());
  const std::vector<SourceArchive> kept = filter_selected_sources(find_candidate_sources(path), selection);
  if (kept.empty()) return fail("No selected profile preview sources are available.");

  // For the origin label and the fingerprint, "a_b" and "a.b" are the same version; the lookups
  // below receive the text as it was passed in.
  const std::string version_text = replace_byte_in_text(minecraft_version, '_', '.');
  const std::string vanilla_origin = "internal_vanilla:" + version_text;
  auto vanilla = resolve_vanilla_preview_resources(minecraft_version);
  if (!vanilla) return fail(vanilla.error());

  SourceResourceSet resources;
  resources.warnings = std::move(vanilla->warnings);
  resources.density_functions = std::move(vanilla->density_functions);
  resources.noises = std::move(vanilla->noises);
  resources.noise_settings = std::move(vanilla->noise_settings);
  resources.dimensions = std::move(vanilla->dimensions);
  // The fallbacks go in after the vanilla data, to fill gaps, and before the origins are given, so
  // they carry the vanilla origin too.
  for (const auto& noise : builtin_noises()) insert_noise_if_absent(resources.noises, noise);
  for (const auto& [id, definition] : builtin_density_functions()) {
    insert_density_function_if_absent(resources.density_functions, id, definition);
  }
  give_origin(resources.density_functions, resources.density_function_origins, vanilla_origin);
  give_origin(resources.noises, resources.noise_origins, vanilla_origin);
  give_origin(resources.noise_settings, resources.noise_settings_origins, vanilla_origin);
  give_origin(resources.dimensions, resources.dimension_origins, vanilla_origin);

  // Client jars are read ahead of the selected archives, which are thereby laid over them. A
  // profile outside the launcher layout, or a missing client folder, simply adds nothing.
  if (include_client_extras) {
    if (auto root = launcher_root_of(path)) {
      std::vector<fs::path> jars = collect_extra_jars(*root / "libraries" / "net" / "minecraft" / "client");
      // Folder iteration has no fixed order; sorting by full path makes the reading order
      // repeatable.
      std::sort(jars.begin(), jars.end());
      for (const auto& extra : make_vanilla_client_extra_keys(*root, jars)) {
        read_selected_source_resources(extra.path, extra.key, resources);
      }
    }
  }
  for (const auto& source : kept) read_selected_source_resources(source.path, source.key, resources);

  const std::string dimension_id(dimension);
  auto found = resources.dimensions.find(dimension_id);
  if (found == resources.dimensions.end()) {
    return fail(fill_message("Dimension '{}' was not found in selected preview sources.", {dimension}));
  }
  const json::SortedJson& dimension_value = found->second;
  // Only an object may be searched, so another kind of value gets the end iterator. The test below
  // checks for both before it looks at the generator.
  auto generator = dimension_value.is_object() ? dimension_value.find("generator") : dimension_value.end();
  if (!dimension_value.is_object() || generator == dimension_value.end() || !generator->is_object()) {
    return fail(fill_message("Dimension '{}' does not contain a generator object.", {dimension}));
  }
  auto biome_source = generator->find("biome_source");
  if (biome_source == generator->end()) {
    return fail(fill_message("Dimension '{}' does not contain generator.biome_source.", {dimension}));
  }
  // Copied because the preset expansion changes the value in place, and the dimension's own
  // definition should stay as read.
  json::SortedJson biome_source_json = *biome_source;
  expand_multi_noise_preset(minecraft_version, biome_source_json);

  auto settings = generator->find("settings");
  if (settings == generator->end()) {
    return fail(fill_message("Dimension '{}' does not contain generator.settings.", {dimension}));
  }
  PreviewStackPayload record;
  // Settings are either the id of a definition, which must exist among the sources, or an object
  // written inline. Inline settings leave the id empty, which limits the function search below to
  // the minecraft namespace.
  if (settings->is_string()) {
    const std::string& settings_id = settings->get_ref<const std::string&>();
    auto definition = resources.noise_settings.find(settings_id);
    if (definition == resources.noise_settings.end()) {
      return fail(
          fill_message("Noise settings '{}' referenced by dimension '{}' were not found in selected preview sources.",
                       {settings_id, dimension}));
    }
    record.noise_generator_settings_json = definition->second;
    record.noise_generator_settings_id = settings_id;
  } else if (settings->is_object()) {
    record.noise_generator_settings_json = *settings;
  } else {
    return fail(fill_message("Dimension '{}' has unsupported generator.settings value.", {dimension}));
  }

  record.surface_density_function_id = find_stack_density_function_id(
      resources.density_functions, record.noise_generator_settings_id, dimension, "snowcapped_surface");
  record.terrain_density_function_id = find_stack_density_function_id(
      resources.density_functions, record.noise_generator_settings_id, dimension, "map_simple_terrain");
  // The terrain function has a second chance: the settings' final_density, when that is an id. An
  // inline density object or a number leaves the id empty. The surface function has no such
  // fallback.
  if (!record.terrain_density_function_id) {
    const json::SortedJson& settings_json = record.noise_generator_settings_json;
    if (settings_json.is_object()) {
      auto router = settings_json.find("noise_router");
      if (router != settings_json.end() && router->is_object()) {
        auto final_density = router->find("final_density");
        if (final_density != router->end() && final_density->is_string()) {
          record.terrain_density_function_id = final_density->get<std::string>();
        }
      }
    }
  }

  std::vector<std::string> kept_keys;
  for (const auto& source : kept) kept_keys.push_back(source.key);
  record.seed = std::string(seed);
  record.dimension = dimension_id;
  record.source_profile_path = shown_path;
  // Joins the inputs into text such as
  // "profile:<version>:minecraft:overworld:42:/pack:mod_jar:mods/a.jar". It must be built before
  // the keys are moved into the record on the next statement.
  record.source_stack_fingerprint = "profile:" + version_text + ":" + dimension_id + ":" + record.seed + ":" +
                                    shown_path + ":" + join(kept_keys, ",");
  record.selected_source_keys = std::move(kept_keys);
  record.resource_origins.density_functions = std::move(resources.density_function_origins);
  record.resource_origins.noises = std::move(resources.noise_origins);
  record.resource_origins.noise_generator_settings = std::move(resources.noise_settings_origins);
  record.resource_origins.dimensions = std::move(resources.dimension_origins);
  record.density_functions = std::move(resources.density_functions);
  record.noises = std::move(resources.noises);
  record.biome_source_json = std::move(biome_source_json);
  record.warnings = std::move(resources.warnings);
  // Preset, height, level bounds, view options and MDF mode are not set here and keep the defaults
  // of the record type.
  return record;
}

}  // namespace vrl::wg
