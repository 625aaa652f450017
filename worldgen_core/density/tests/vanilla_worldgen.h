/*
 * Reads the worldgen JSON of a version folder from disk and hands it to tests as maps from id to
 * parsed JSON. Loading a version walks its three subfolders, and each file becomes one entry whose
 * id comes from its relative path. Malformed JSON throws, while a missing subfolder yields an
 * empty map, so tests that rely on the data should check the sizes.
 */
#pragma once
// Test helper: the density functions, noises and noise settings of one
// version of the carried vanilla data, as id -> JSON maps.
#include <filesystem>
#include <map>
#include <string>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::wg::testing {

// The first two start as empty objects rather than null, so they remain valid registry input when
// a folder has no files.
struct VanillaWorldgen {
  json::SortedJson density_functions = json::SortedJson::object();
  json::SortedJson noises = json::SortedJson::object();
  std::map<std::string, json::SortedJson> noise_settings;  // by id
};

inline json::SortedJson read_sorted_json(const std::filesystem::path& path) {
  auto parsed = json::parse_sorted(vrl::testing::read_file(path));
  if (!parsed) throw std::runtime_error("bad JSON in " + path.string() + ": " + parsed.error());
  return std::move(*parsed);
}

// Every .json under `folder`, keyed "minecraft:" + its path without ".json".
inline std::map<std::string, json::SortedJson> read_worldgen_folder(const std::filesystem::path& folder) {
  std::map<std::string, json::SortedJson> files;
  // The directory iterator would throw on a missing folder.
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    // For example, "overworld/offset.json" below the folder becomes "overworld/offset". The
    // generic form keeps forward slashes on every platform, as ids need.
    std::string id = std::filesystem::relative(entry.path(), folder).replace_extension().generic_string();
    files.emplace("minecraft:" + id, read_sorted_json(entry.path()));
  }
  return files;
}

inline std::filesystem::path vanilla_worldgen_dir(const std::string& version) {
  return vrl::testing::vanilla_dir() / version / "data" / "minecraft" / "worldgen";
}

inline VanillaWorldgen load_vanilla_worldgen(const std::string& version) {
  const auto root = vanilla_worldgen_dir(version);
  VanillaWorldgen data;
  for (auto& [id, value] : read_worldgen_folder(root / "density_function")) data.density_functions[id] = value;
  for (auto& [id, value] : read_worldgen_folder(root / "noise")) data.noises[id] = value;
  data.noise_settings = read_worldgen_folder(root / "noise_settings");
  return data;
}

// The version folders of the carried data (names like "1_21_1").
inline std::vector<std::string> vanilla_versions() {
  std::vector<std::string> versions;
  for (const auto& entry : std::filesystem::directory_iterator(vrl::testing::vanilla_dir())) {
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "data")) {
      versions.push_back(entry.path().filename().string());
    }
  }
  // Directory iteration has no fixed order, so sorting makes runs repeatable. The order is by
  // text, not by number: "1_21_10" would come before "1_21_2".
  std::sort(versions.begin(), versions.end());
  return versions;
}

}  // namespace vrl::wg::testing
