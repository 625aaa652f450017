// The game's quantised climate targets of the reference files, searched in
// the tree built from the carried parameter list each file names, must
// give the file's biome. Every answer is also checked against a search of
// all entries: the tree must always find a nearest entry, and where the
// reference names an entry that is not among the nearest for its own
// climate (so no search by the game's distance can give it) the position
// is counted apart and reported, not held against the tree.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/climate/climate_entries.h"
#include "worldgen_core/climate/climate_rtree.h"

namespace vrl::wg {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> biome_reference_files() {
  std::vector<fs::path> files;
  const fs::path root = vrl::testing::oracle_dir() / "biomes";
  for (const auto& version : fs::directory_iterator(root)) {
    if (!version.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(version.path())) {
      if (file.path().extension() == ".json") files.push_back(file.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ClimateRTreeOracle, QuantisedTargetsGiveTheReferenceBiome) {
  const auto files = biome_reference_files();
  ASSERT_FALSE(files.empty());
  std::map<std::string, std::pair<std::size_t, std::size_t>> per_dimension;
  int searched_files = 0;
  for (const fs::path& path : files) {
    const json::Json doc = vrl::testing::read_json(path);
    const std::string dimension = doc.at("dimension").get<std::string>();
    // The End's biomes come from its own source, not from a tree.
    if (!doc.at("parameter_list").is_string()) continue;
    const std::string list_name = doc.at("parameter_list").get<std::string>();
    auto entries = parse_climate_parameter_list(
        vrl::testing::read_file(vrl::testing::vanilla_dir() / "parameter-lists" / list_name));
    ASSERT_TRUE(entries.has_value()) << list_name << ": " << entries.error();
    auto tree = new_climate_rtree(*entries);
    ASSERT_TRUE(tree.has_value()) << tree.error();
    ClimateSearchHint hint;  // the warm start belongs to this tree

    std::vector<ClimateBox> boxes;
    for (const ClimateEntry& entry : *entries) boxes.push_back(quantize_climate_box(entry.parameters));

    const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    const auto& palette = doc.at("palette");
    std::size_t total = 0;
    std::size_t equal = 0;
    std::size_t not_nearest = 0;  // reference biome farther than the nearest entry
    for (const auto& seed : doc.at("seeds")) {
      const auto& climate = seed.at("climate");
      const auto& biome = seed.at("biome");
      ASSERT_EQ(climate.size(), biome.size());
      for (std::size_t i = 0; i < climate.size(); ++i) {
        QuantizedTarget target{};
        for (int d = 0; d < 6; ++d) target[d] = climate[i][d].get<std::int64_t>();
        const std::string& expected = palette.at(biome[i].get<std::size_t>()).get_ref<const std::string&>();
        ++total;
        const std::size_t found = tree->search_entry(target, hint);
        std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
        std::int64_t nearest_expected = std::numeric_limits<std::int64_t>::max();
        for (std::size_t e = 0; e < boxes.size(); ++e) {
          const std::int64_t distance = climate_distance(boxes[e], target);
          nearest = std::min(nearest, distance);
          if ((*entries)[e].biome == expected) nearest_expected = std::min(nearest_expected, distance);
        }
        EXPECT_EQ(climate_distance(boxes[found], target), nearest) << path << " position " << i;
        if (tree->entry_biome(found) == expected) {
          ++equal;
        } else {
          // A tie between biomes at the same distance is decided by the
          // previous search; a reference farther than the nearest entry
          // cannot come from any search by the game's distance.
          if (nearest_expected > nearest) ++not_nearest;
          std::cout << "[ biomes  ] " << name << " seed " << seed.at("seed").get<std::string>() << " position " << i
                    << ": reference " << expected << " at distance " << nearest_expected << ", found "
                    << tree->entry_biome(found) << " at " << nearest << "\n";
        }
      }
    }
    ++searched_files;
    std::cout << "[ biomes  ] " << name << ": " << equal << " / " << total << " (" << list_name << ")";
    if (not_nearest > 0) std::cout << ", reference not nearest for its climate: " << not_nearest;
    std::cout << "\n";
    EXPECT_GT(total, 0u) << name;
    const std::size_t comparable = total - not_nearest;
    EXPECT_GE(equal * 1000, comparable * 999) << name << ": " << equal << " / " << comparable;
    per_dimension[dimension].first += equal;
    per_dimension[dimension].second += total;
  }
  for (const auto& [dimension, counts] : per_dimension) {
    std::cout << "[ biomes  ] " << dimension << " total: " << counts.first << " / " << counts.second << "\n";
  }
  EXPECT_GT(searched_files, 0);
}

}  // namespace
}  // namespace vrl::wg
