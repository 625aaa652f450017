#include "diagnostics/probe_terrain.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrl::diagnostics {
namespace {

// A stack whose final density "t:top" reads "t:mid" and an inline noise
// "t:rock"; its terrain function "t:height" reads the noise "hill" by a
// bare id; the temperature, "t:unused", "t:sky" and "minecraft:mid" (with
// its "t:deep") are read by nothing the terrain reads.
json::SortedJson stack() {
  return json::parse_sorted(R"({
    "densityFunctions": {
      "t:top": {"type": "minecraft:add", "argument1": "t:mid", "argument2": {"type": "minecraft:noise", "noise": "t:rock"}},
      "t:mid": {"type": "minecraft:constant", "argument": 1.0},
      "minecraft:mid": {"type": "minecraft:noise", "noise": "t:deep"},
      "t:height": {"type": "minecraft:noise", "noise": "hill"},
      "t:unused": {"type": "minecraft:noise", "noise": "minecraft:temperature"}
    },
    "noises": {"t:rock": {"firstOctave": -4}, "t:deep": {"firstOctave": -6}, "minecraft:hill": {"firstOctave": -2},
               "minecraft:temperature": {"firstOctave": -10}, "t:sky": {"firstOctave": -3}},
    "noiseGeneratorSettingsJson": {"noise_router": {"final_density": "t:top", "temperature": "t:unused"}},
    "surfaceDensityFunctionId": "<none>",
    "terrainDensityFunctionId": "t:height"
  })")
      .value();
}

TEST(ProbeTerrain, AnOverrideKeepsTheTerrainOnlyWhenNothingTheTerrainReadsNamesIt) {
  const struct {
    const char* kind;
    const char* resource;
    bool keeps;
  } cases[] = {
      {"noise", "minecraft:temperature", true},  // read by the router's temperature only
      {"noise", "temperature", true},            // the same id, bare
      {"density_function", "t:unused", true},
      {"noise", "t:sky", true},
      {"noise", "t:rock", false},            // inline in the final density's own definition
      {"density_function", "t:top", false},  // the final density itself
      {"density_function", "t:mid", false},
      {"noise", "t:deep", true},                // read by "minecraft:mid", which nothing names yet
      {"density_function", "t:height", false},  // the terrain function
      {"noise", "minecraft:hill", false},       // named bare by the terrain function
      {"noise", "hill", false},
  };
  json::SortedJson document = stack();
  for (const auto& c : cases) {
    const std::vector<ProbeOverride> overrides = {{c.kind, c.resource, "/firstOctave", 1.0}};
    EXPECT_EQ(overrides_keep_terrain(document, overrides), c.keeps) << c.kind << " " << c.resource;
  }
  // A bare "mid" names "minecraft:mid", which reads "t:deep"; "t:mid" is then unread.
  document["densityFunctions"]["t:top"]["argument1"] = "mid";
  EXPECT_FALSE(overrides_keep_terrain(document, std::vector<ProbeOverride>{{"noise", "t:deep", "/firstOctave", 1.0}}));
  EXPECT_TRUE(overrides_keep_terrain(document, std::vector<ProbeOverride>{{"density_function", "t:mid", "/a", 1.0}}));
}

TEST(ProbeTerrain, EveryOverrideCountsAndADocumentOfAnotherShapeKeepsNothing) {
  const ProbeOverride temperature{"noise", "minecraft:temperature", "/firstOctave", 1.0};
  const ProbeOverride rock{"noise", "t:rock", "/firstOctave", 1.0};
  EXPECT_TRUE(overrides_keep_terrain(stack(), std::vector<ProbeOverride>{temperature, temperature}));
  EXPECT_FALSE(overrides_keep_terrain(stack(), std::vector<ProbeOverride>{temperature, rock}));

  const auto changed = [](const char* pointer, json::SortedJson value) {
    json::SortedJson document = stack();
    document[json::SortedJson::json_pointer(pointer)] = std::move(value);
    return document;
  };
  const json::SortedJson refused[] = {
      changed("/mdfMode", true),
      changed("/noiseGeneratorSettingsJson", "minecraft:overworld"),
      changed("/noiseGeneratorSettingsJson/noise_router", json::SortedJson::object()),
      changed("/noises", json::SortedJson::array()),
      json::SortedJson::array(),
  };
  for (const json::SortedJson& document : refused) {
    EXPECT_FALSE(overrides_keep_terrain(document, std::vector<ProbeOverride>{temperature})) << document.dump();
  }
  EXPECT_TRUE(overrides_keep_terrain(changed("/mdfMode", false), std::vector<ProbeOverride>{temperature}));
}

}  // namespace
}  // namespace vrl::diagnostics
