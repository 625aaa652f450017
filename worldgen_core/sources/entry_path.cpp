/*
 * Turns the entry names of a data archive into resource ids and kinds. classify_entry_name splits
 * the name, picks the kind from the folder and leaves the rest of the path to
 * resource_id_from_entry_path. is_valid_resource_id is a separate check on a finished id.
 */
#include "worldgen_core/sources/entry_path.h"

namespace vrl::wg {

std::optional<std::string> resource_id_from_entry_path(std::string_view namespace_name,
                                                       std::span<const std::string> pieces) {
  if (pieces.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += '/';
    joined += pieces[i];
  }
  constexpr std::string_view kSuffix = ".json";
  // The <= also turns away a bare .json, which would leave an empty path.
  if (joined.size() <= kSuffix.size() || !joined.ends_with(kSuffix)) return std::nullopt;
  joined.resize(joined.size() - kSuffix.size());
  return std::string(namespace_name) + ":" + joined;
}

bool is_valid_resource_id(std::string_view id) {
  const std::size_t colon = id.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view namespace_name = id.substr(0, colon);
  if (namespace_name.empty() || namespace_name == "..") return false;
  std::string_view path = id.substr(colon + 1);
  for (;;) {
    const std::size_t slash = path.find('/');
    // Without a slash the count is npos and substr takes the rest, so the last piece is checked
    // too; a:b/ and a:b//c fail on an empty piece.
    const std::string_view piece = path.substr(0, slash);
    if (piece.empty() || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::vector<std::string> split_entry_name(std::string_view entry_name) {
  // Starts with one empty piece, so a/ gives a and an empty string, and an empty name gives one
  // empty piece.
  std::vector<std::string> pieces(1);
  for (char c : entry_name) {
    if (c == '/' || c == '\\') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

std::optional<ClassifiedEntry> classify_entry_name(std::string_view entry_name, bool with_world_presets) {
  std::vector<std::string> pieces = split_entry_name(entry_name);
  // data/ns/dimension/x.json has the fewest pieces that fit; worldgen has one more folder and
  // needs five.
  if (pieces.size() < 4 || pieces[0] != "data" || pieces[1].empty()) return std::nullopt;
  const std::string& namespace_name = pieces[1];
  std::span<const std::string> rest(pieces);

  std::optional<ResourceKind> kind;
  std::size_t id_from = 0;
  if (pieces[2] == "dimension") {
    kind = ResourceKind::dimension;
    id_from = 3;
  } else if (pieces[2] == "worldgen" && pieces.size() >= 5) {
    const std::string& folder = pieces[3];
    id_from = 4;
    if (folder == "density_function") {
      kind = ResourceKind::density_function;
    } else if (folder == "noise") {
      kind = ResourceKind::noise;
    } else if (folder == "noise_settings") {
      kind = ResourceKind::noise_settings;
    } else if (folder == "world_preset" && with_world_presets) {
      kind = ResourceKind::world_preset;
    }
  }
  if (!kind) return std::nullopt;
  // data/minecraft/worldgen/noise/a/b.json with id_from 4 gives minecraft:a/b.
  auto id = resource_id_from_entry_path(namespace_name, rest.subspan(id_from));
  if (!id) return std::nullopt;
  return ClassifiedEntry{*kind, std::move(*id)};
}

}  // namespace vrl::wg
