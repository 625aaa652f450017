/*
 * Turns a JSON list into climate entries for the search tree, either from a parsed value or from
 * text, which is parsed and checked to be an array first.
 */
#include "worldgen_core/climate/climate_entries.h"

#include "platform/json_io.h"

namespace vrl::wg {

std::vector<ClimateEntry> read_climate_entries(const json::SortedJson& biomes) {
  std::vector<ClimateEntry> entries;
  if (!biomes.is_array()) return entries;
  entries.reserve(biomes.size());
  // Stands in for missing parameters; not being an object, it parses to an all-zero region.
  static const json::SortedJson kNull;
  for (const json::SortedJson& element : biomes) {
    ClimateEntry entry;
    entry.biome = "minecraft:plains";
    if (element.is_object()) {
      const auto biome = element.find("biome");
      if (biome != element.end() && biome->is_string()) entry.biome = biome->get<std::string>();
      const auto parameters = element.find("parameters");
      entry.parameters = parse_climate_point(parameters != element.end() ? *parameters : kNull);
    }
    // Pushed even for a malformed element, so an entry's index stays its position in the list.
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::vector<ClimateEntry>> parse_climate_parameter_list(std::string_view text) {
  auto parsed = json::parse_sorted(text);
  if (!parsed) return fail(parsed.error());
  if (!parsed->is_array()) return fail("parameter list is not a JSON array");
  return read_climate_entries(*parsed);
}

}  // namespace vrl::wg
