/*
 * Builds one fixed summary that the document tests write, read back and compare with. Each call
 * returns a new value, so a test can alter its own copy freely. The golden file holds the same
 * data, and reader cases address the rules and preview sources by index, so changing a value or
 * the order here affects both.
 */
#pragma once
// A small summary that uses every part of the document.
#include <limits>

#include "profiles/summary_document.h"

namespace vrl::profiles::testing {

inline NativeSourceProfileSummary fixture_summary() {
  NativeSourceProfileSummary summary;
  summary.profile_name = "Pack";
  summary.source_path = "/packs/Pack";
  summary.source_kind = NativeSourceProfileKind::directory;
  summary.fingerprint = "profile-summary:1.21.1:/packs/Pack:mods=1";
  summary.runtime_identity = {"1.21.1", "neoforge", "21.1.77"};
  // Filled by position: the counts follow the order in which the inventory type declares its
  // fields.
  summary.inventory = {1, 1, 0, 3, 2, 1, 1, 2, 0, 0, 2, 1, 2, 1};
  summary.preview_sources.push_back({"mod_jar:mods/a.jar",
                                     "a.jar",
                                     "mod_jar",
                                     "mods/a.jar",
                                     {"a"},
                                     {"a:sky"},
                                     3,
                                     2,
                                     {"a:sky"},
                                     "1.4.2",
                                     "md5:d41d8cd98f00b204e9800998ecf8427e"});
  // The counterpart of the first source: its lists are empty and its counts zero, so the document
  // also shows those forms.
  summary.preview_sources.push_back({"datapack_zip:datapacks/b.zip",
                                     "b.zip",
                                     "datapack_zip",
                                     "datapacks/b.zip",
                                     {},
                                     {},
                                     0,
                                     0,
                                     {},
                                     "b",
                                     "md5:unavailable"});
  summary.worldgen.structures = {"a:tower"};
  summary.worldgen.structure_sets = {"a:towers", "a:wells"};
  summary.worldgen.template_pools = {"a:tower/base"};
  summary.worldgen.placement_rules.push_back(
      {"a:towers", {"a:tower"}, 34, 8, -7, "linear", 0.5, "legacy_type_1", "a.jar"});
  // Has neither frequency nor frequency method, while the first rule has both.
  summary.worldgen.placement_rules.push_back(
      {"a:wells", {"a:tower", "a:well"}, 12, 4, 0, "triangular", std::nullopt, std::nullopt, "a.jar"});
  // Added out of order: the document lists biomes by their bytes.
  summary.biome_colors["minecraft:plains"] = "#91bd59";
  summary.biome_colors["minecraft:badlands"] = "#90814d";
  // Takes the colours as they are now, so both biomes must be added before this line.
  summary.biome_color_modes.surface = summary.biome_colors;
  summary.biome_color_modes.grass["minecraft:plains"] = "#91bd59";
  summary.biome_color_modes.water["minecraft:badlands"] = "#3f76e4";
  // Matches the second preview source, b.zip, whose hash is given as unavailable.
  summary.warnings = {"Could not hash /packs/Pack/datapacks/b.zip: Permission denied"};
  return summary;
}

}  // namespace vrl::profiles::testing
