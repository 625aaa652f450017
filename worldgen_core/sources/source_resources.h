#pragma once
// Reading the worldgen definitions that a mod JAR, a datapack ZIP or a client
// extra jar carries into the set from which a preview stack is assembled.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "platform/zip_archive.h"
#include "worldgen_core/sources/source_archive.h"

namespace vrl::wg {

// Definitions by resource id, in byte order of the ids.
using ResourceMap = std::map<std::string, json::SortedJson>;
// The source key (or vanilla origin text) that supplied each id.
using OriginMap = std::map<std::string, std::string>;

struct SourceResourceSet {
  // Every archive read into the set is read within this one budget: the
  // sources of one profile share it.
  ZipReadBudget budget = ZipReadBudget::for_profile();
  std::vector<std::string> warnings;
  ResourceMap density_functions;
  ResourceMap noises;
  ResourceMap noise_settings;
  ResourceMap dimensions;
  OriginMap density_function_origins;
  OriginMap noise_origins;
  OriginMap noise_settings_origins;
  OriginMap dimension_origins;
};

// Reads one archive into the set, charged to the set's budget; a later read
// replaces value and origin of the same id. Never fails: problems become
// warnings.
void read_selected_source_resources(const std::filesystem::path& path, const std::string& key,
                                    SourceResourceSet& resources);

// The first candidate that is a key of the map, in candidate order.
std::optional<std::string> first_candidate_in_map(const std::vector<std::string>& candidates, const ResourceMap& map);

// The sources whose key is selected, in their order; an empty selection
// keeps them all.
std::vector<SourceArchive> filter_selected_sources(const std::vector<SourceArchive>& sources,
                                                   const std::set<std::string>& selected);

}  // namespace vrl::wg
