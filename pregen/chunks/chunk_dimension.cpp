/*
 * Finds the folder of one dimension by loading the managed world document, picking the dimension's
 * entry and resolving its three stored roots under the world root. The roots are accepted only as
 * siblings named region, entities and poi, so that the dimension folder alone is enough to reach
 * them afterwards. Path comparisons are made on the text of the paths, without asking the file
 * system.
 */
#include "pregen/chunks/chunk_dimension.h"

#include <string>

#include "platform/shell/app_folders.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/documents/pregen_control_store.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// "a/./region/" and "a/region" name the same folder.
fs::path without_trailing_separator(const fs::path& path) {
  // Normalising "a/region/" keeps the final separator as an empty file name, which parent_path
  // removes. A bare root such as "/" has no relative part and is returned as it is.
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) return normal.parent_path();
  return normal;
}

bool same_path(const fs::path& left, const fs::path& right) {
  return without_trailing_separator(left) == without_trailing_separator(right);
}

Result<fs::path> resolved_root(const fs::path& world_root, const json::Json& dimension, const char* key,
                               const char* missing) {
  auto it = dimension.find(key);
  if (it == dimension.end() || !it->is_string()) return fail(missing);
  return resolve_under_managed_root(world_root, it->get_ref<const std::string&>());
}

}  // namespace

Result<fs::path> resolve_under_managed_root(const fs::path& root, std::string_view relative) {
  // The check must come before the join, because joining an absolute path with operator/ would
  // discard the root.
  if (relative_path_escapes(relative)) return fail("path escaped managed root");
  return root / fs::path(std::string(relative));
}

Result<ManagedDimensionTarget> resolve_managed_dimension(const fs::path& config_folder, std::string_view profile_id,
                                                         std::string_view dimension_id) {
  // The id is checked before it is used to look up a document in the config folder.
  if (!is_path_safe_id(profile_id)) return fail("operation id must be path-safe");
  auto loaded = load_pregen_document(config_folder, PregenDocumentKind::managed_world, profile_id);
  if (!loaded) return fail(loaded.error());
  // A load that succeeds with no document means the profile does not exist, which is reported
  // apart from a failed load.
  if (!*loaded) return fail("managed world profile is not registered");
  json::Json profile = std::move(**loaded);

  auto world_it = profile.find("worldRoot");
  if (world_it == profile.end() || !world_it->is_string()) return fail("managed worldRoot missing");
  const fs::path world_root(world_it->get<std::string>());
  // A relative root would change its meaning with the current directory of the process.
  if (!world_root.is_absolute()) return fail("managed worldRoot must be absolute");

  auto dimensions = profile.find("dimensions");
  if (dimensions == profile.end() || !dimensions->is_array()) return fail("managed dimensions missing");
  const json::Json* dimension = nullptr;
  // The first entry with a matching id wins. Entries that are not objects or have no string id are
  // passed over, not treated as errors.
  for (const auto& entry : *dimensions) {
    if (!entry.is_object()) continue;
    auto id = entry.find("dimensionId");
    if (id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == dimension_id) {
      dimension = &entry;
      break;
    }
  }
  if (!dimension) return fail("managed dimension is not registered");

  auto region = resolved_root(world_root, *dimension, "regionRoot", "managed regionRoot missing");
  if (!region) return fail(region.error());
  auto entities = resolved_root(world_root, *dimension, "entityRoot", "managed entityRoot missing");
  if (!entities) return fail(entities.error());
  auto poi = resolved_root(world_root, *dimension, "poiRoot", "managed poiRoot missing");
  if (!poi) return fail(poi.error());

  // The separator has to go before parent_path is taken: the parent of "w/region/" is "w/region",
  // not "w".
  const fs::path region_root = without_trailing_separator(*region);
  if (!region_root.has_relative_path()) return fail("managed region root has no parent");
  const fs::path dimension_folder = region_root.parent_path();
  // With a region root of "w/DIM-1/region" the other two must be "w/DIM-1/entities" and
  // "w/DIM-1/poi"; a root in any other folder is refused, even if it exists.
  if (region_root.filename() != "region" || !same_path(*entities, dimension_folder / "entities") ||
      !same_path(*poi, dimension_folder / "poi")) {
    return fail("managed dimension must use sibling region/entities/poi roots");
  }
  // `dimension` points into `profile`, so the document may be moved out only now, after the last
  // use of that pointer.
  return ManagedDimensionTarget{world_root, dimension_folder, std::move(profile)};
}

// Both sides lose a trailing separator first, so "/w/" and "/w/DIM-1/" give "DIM-1" with no empty
// component at its end.
fs::path dimension_below_world_root(const ManagedDimensionTarget& target) {
  return without_trailing_separator(target.dimension_folder)
      .lexically_relative(without_trailing_separator(target.world_root));
}

Result<fs::path> resolve_chunk_config_dir() {
  auto folder = shell::roaming_application_folder();
  if (!folder) return fail("could not resolve app config dir: " + folder.error());
  return *folder;
}

// The ids are joined as they stand, so the caller must already have made sure that each is a
// single path-safe name.
fs::path operation_package_folder(const fs::path& config_folder, std::string_view profile_id,
                                  std::string_view operation_id) {
  return config_folder / kChunkOperationsFolder / fs::path(std::string(profile_id)) /
         fs::path(std::string(operation_id));
}

}  // namespace vrl::pregen
