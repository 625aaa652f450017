/*
 * Pins how the name of an archive entry becomes a resource kind and id. A table runs accepted and
 * rejected names through classify_entry_name, and a second test drives the id builder directly
 * with path pieces, including the inputs that give no id.
 */
#include "worldgen_core/sources/entry_path.h"

#include <gtest/gtest.h>

namespace vrl::wg {
namespace {

TEST(ClassifyEntryName, FollowsTheDatapackLayout) {
  struct Case {
    const char* name;
    bool presets;
    std::optional<ResourceKind> kind;
    const char* id;
  };
  // Rows without a kind are names that must be rejected. They show that "data", the kind folder
  // and the ".json" suffix are matched with case, that backslashes count as separators, and that a
  // namespace or file stem may not be empty.
  const Case cases[] = {
      {"data/minecraft/dimension/overworld.json", false, ResourceKind::dimension, "minecraft:overworld"},
      {"data/mymod/worldgen/density_function/caves/entrances.json", false, ResourceKind::density_function,
       "mymod:caves/entrances"},
      {"data/mymod/worldgen/noise/ridge.json", false, ResourceKind::noise, "mymod:ridge"},
      {"data/mymod/worldgen/noise_settings/a/b.json", false, ResourceKind::noise_settings, "mymod:a/b"},
      {"data\\mymod\\worldgen\\noise\\a.json", false, ResourceKind::noise, "mymod:a"},
      {"data/minecraft/worldgen/world_preset/normal.json", true, ResourceKind::world_preset, "minecraft:normal"},
      {"data/minecraft/worldgen/world_preset/normal.json", false, std::nullopt, nullptr},
      {"data/mymod/worldgen/noise_settings.json", false, std::nullopt, nullptr},
      {"data//worldgen/noise/a.json", false, std::nullopt, nullptr},
      {"data/mymod/worldgen/noise/.json", false, std::nullopt, nullptr},
      {"data/mymod/worldgen/noise/a.JSON", false, std::nullopt, nullptr},
      {"data/mymod/worldgen/Noise/a.json", false, std::nullopt, nullptr},
      {"Data/mymod/worldgen/noise/a.json", false, std::nullopt, nullptr},
      {"data/mymod/worldgen/biome/plains.json", false, std::nullopt, nullptr},
      {"data/mymod/dimension", false, std::nullopt, nullptr},
      {"assets/mymod/worldgen/noise/a.json", false, std::nullopt, nullptr},
      // An empty piece stays a piece: "a//b.json" keeps its double slash.
      {"data/mymod/worldgen/noise/a//b.json", false, ResourceKind::noise, "mymod:a//b"},
  };
  for (const auto& c : cases) {
    auto entry = classify_entry_name(c.name, c.presets);
    ASSERT_EQ(entry.has_value(), c.kind.has_value()) << c.name;
    // Rejected rows carry a null id, which must not reach the string comparison below.
    if (!entry) continue;
    EXPECT_EQ(entry->kind, *c.kind) << c.name;
    EXPECT_EQ(entry->id, c.id) << c.name;
  }
}

TEST(ResourceIdFromEntryPath, JoinsPiecesAndDropsTheJsonSuffix) {
  std::vector<std::string> pieces{"overworld", "continents.json"};
  // The pieces "overworld" and "continents.json" are joined with a slash, then the suffix goes,
  // giving overworld/continents behind the namespace.
  EXPECT_EQ(resource_id_from_entry_path("minecraft", pieces), "minecraft:overworld/continents");
  EXPECT_EQ(resource_id_from_entry_path("minecraft", {}), std::nullopt);
  // Dropping the suffix from ".json" leaves an empty path, which is no id, just like having no
  // pieces at all.
  std::vector<std::string> bare{".json"};
  EXPECT_EQ(resource_id_from_entry_path("minecraft", bare), std::nullopt);
}

}  // namespace
}  // namespace vrl::wg
