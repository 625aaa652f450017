#pragma once
// Which worldgen definition an archive entry holds, judged by its path alone:
// data/<namespace>/dimension/... and data/<namespace>/worldgen/<kind>/...
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrl::wg {

enum class ResourceKind { dimension, density_function, noise, noise_settings, world_preset };

struct ClassifiedEntry {
  ResourceKind kind;
  std::string id;
};

// namespace ':' the pieces joined by '/', without the final ".json";
// nothing when there are no pieces or the joined text is not a JSON name.
std::optional<std::string> resource_id_from_entry_path(std::string_view namespace_name,
                                                       std::span<const std::string> pieces);

// Whether an id is safe to use as a name: its namespace and every '/'
// separated piece of its path are neither empty nor "..". An entry such as
// data/mod/worldgen/noise/../x.json or data/mod/worldgen/noise//x.json
// classifies but gives an id that must not be used.
bool is_valid_resource_id(std::string_view id);

// The pieces of an entry name: '\' read as '/', split at every '/', empty
// pieces kept.
std::vector<std::string> split_entry_name(std::string_view entry_name);

// The kind and id of an entry, or nothing for every other entry. World
// presets are recognised only where asked for (the carried vanilla data).
std::optional<ClassifiedEntry> classify_entry_name(std::string_view entry_name, bool with_world_presets);

}  // namespace vrl::wg
