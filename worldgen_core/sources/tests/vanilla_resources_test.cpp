/*
 * Checks the vanilla resources against known counts, the game files on disk and each other. Most
 * tests resolve a version by id and then look into the resulting maps, while the later ones call
 * the preset expansion and the parameter list lookup directly. The parsed versions are cached for
 * the whole process, so tests share that state and the archive read counter can already be above
 * zero when a test begins. Tests that compare with files need the folder that vanilla_dir()
 * returns.
 */
#include "worldgen_core/sources/vanilla_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/test_support/test_support.h"
#include "worldgen_core/sources/json_resource.h"
#include "worldgen_core/sources/tests/carried_archive_reads.h"

namespace vrl::wg {
namespace {

// The first test compares the length of this list with the version table, so a version added to
// the table must be added here too. Each id is then resolved by name.
const std::vector<std::string> kVersionIds{"1_19",   "1_20",   "1_20_2", "1_20_4", "1_20_6",  "1_21_1",
                                           "1_21_3", "1_21_4", "1_21_5", "1_21_8", "1_21_10", "1_21_11"};

// Counts entries, not distinct biomes: one biome can fill many entries of a list, each with its
// own parameters. The name must match in full, namespace included.
std::size_t count_biome(const json::SortedJson& list, const std::string& biome) {
  std::size_t count = 0;
  for (const auto& entry : list) count += entry.at("biome") == biome ? 1 : 0;
  return count;
}

TEST(ResolveVanillaPreviewResources, EveryVersionResolvesCompletely) {
  ASSERT_EQ(vanilla_version_table().size(), kVersionIds.size());
  for (const auto& id : kVersionIds) {
    auto resources = resolve_vanilla_preview_resources(id);
    ASSERT_TRUE(resources.has_value()) << id;
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(resources->warnings.empty()) << id << ": " << resources->warnings.front();
    // The game's 35 density functions and the three surface helpers.
    EXPECT_EQ(resources->density_functions.size(), 38u) << id;
    EXPECT_EQ(resources->noises.size(), 60u) << id;
    EXPECT_EQ(resources->noise_settings.size(), 7u) << id;
    EXPECT_EQ(resources->world_presets.size(), 6u) << id;
    for (const char* helper :
         {"minecraft:overworld/snowcapped_surface", "minecraft:overworld_large_biomes/snowcapped_surface",
          "minecraft:overworld_amplified/snowcapped_surface"}) {
      EXPECT_TRUE(resources->density_functions.contains(helper)) << id << " " << helper;
    }
    // An assertion rather than an expectation, so that a wrong count stops the test before the
    // lookups below, which throw on a missing key.
    ASSERT_EQ(resources->dimensions.size(), 3u) << id;
    const auto& overworld = resources->dimensions.at("minecraft:overworld");
    const auto& nether = resources->dimensions.at("minecraft:the_nether");
    const auto& end = resources->dimensions.at("minecraft:the_end");
    // The list is put there by the preset expansion, which leaves the "preset" key in place, so
    // both can be checked on the same object.
    EXPECT_EQ(overworld.at("generator").at("biome_source").at("biomes").size(), 7593u) << id;
    EXPECT_EQ(overworld.at("generator").at("biome_source").at("preset"), "minecraft:overworld") << id;
    EXPECT_EQ(nether.at("generator").at("biome_source").at("biomes").size(), 5u) << id;
    // The End must come through without a list, because expansion touches only multi-noise sources
    // whose preset has a carried list.
    EXPECT_FALSE(end.at("generator").at("biome_source").contains("biomes")) << id;
    EXPECT_EQ(end.at("generator").at("settings"), "minecraft:end") << id;
  }
}

TEST(ResolveVanillaPreviewResources, CarriesTheGameDataUnchanged) {
  // Every carried definition equals the file it was packed from.
  const std::filesystem::path root = vrl::testing::vanilla_dir();
  for (const auto& id : {std::string("1_19"), std::string("1_21_10")}) {
    auto resources = resolve_vanilla_preview_resources(id);
    ASSERT_TRUE(resources.has_value());
    const auto folder = root / id / "data/minecraft/worldgen";
    std::size_t compared = 0;
    for (const auto& [kind, map] :
         {std::pair{"noise", &resources->noises}, std::pair{"noise_settings", &resources->noise_settings},
          std::pair{"density_function", &resources->density_functions}}) {
      // The walk goes from the files to the maps, so a definition on disk that is absent from the
      // map makes at() throw and fails the test. Extra map entries go unnoticed here; the test
      // above fixes the map sizes.
      for (const auto& item : std::filesystem::recursive_directory_iterator(folder / kind)) {
        if (!item.is_regular_file()) continue;
        // Builds the id from the path: "density_function/a/b.json" becomes "a/b" relative to its
        // kind folder, with the extension dropped and '/' as separator, and is looked up as
        // "minecraft:a/b".
        std::string name = item.path().lexically_relative(folder / kind).replace_extension().generic_string();
        auto expected = parse_json_strict(vrl::testing::read_file(item.path()));
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(map->at("minecraft:" + name), *expected) << id << " " << kind << " " << name;
        ++compared;
      }
    }
    // Keeps the test from passing on folders with few or no files. The sum is 102; density
    // functions count 35 here and not 38, because the three helpers are not among the files
    // walked.
    EXPECT_EQ(compared, 35u + 60u + 7u) << id;
  }
}

TEST(ResolveVanillaPreviewResources, OverworldListsFollowTheVersion) {
  // Expected entry counts of one version's overworld list. The meadow figure is relative to the
  // list of 1_21_1, the other two are absolute.
  struct Case {
    const char* version;
    std::size_t cherry_grove;
    std::size_t meadow_more_than_base;
    std::size_t pale_garden;
  };
  const Case cases[] = {
      {"1_19", 0, 60, 0},    {"1_20", 60, 0, 0},    {"1_21_3", 60, 0, 0},   {"1_21_4", 60, 0, 20},
      {"1_21_5", 60, 0, 40}, {"1_21_8", 60, 0, 40}, {"1_21_11", 60, 0, 40},
  };
  auto base = resolve_vanilla_preview_resources("1_21_1");
  ASSERT_TRUE(base.has_value());
  // A reference into base, which therefore has to stay alive for the whole loop.
  const auto& base_list = base->dimensions.at("minecraft:overworld").at("generator").at("biome_source").at("biomes");
  for (const auto& c : cases) {
    auto resources = resolve_vanilla_preview_resources(c.version);
    ASSERT_TRUE(resources.has_value());
    const auto& list = resources->dimensions.at("minecraft:overworld").at("generator").at("biome_source").at("biomes");
    // Equal lengths are required before the loop below indexes both lists with the same i.
    ASSERT_EQ(list.size(), base_list.size()) << c.version;
    EXPECT_EQ(count_biome(list, "minecraft:cherry_grove"), c.cherry_grove) << c.version;
    // The subtraction is unsigned: fewer meadows than the base would wrap to a huge number and
    // fail the comparison as well.
    EXPECT_EQ(count_biome(list, "minecraft:meadow") - count_biome(base_list, "minecraft:meadow"),
              c.meadow_more_than_base)
        << c.version;
    EXPECT_EQ(count_biome(list, "minecraft:pale_garden"), c.pale_garden) << c.version;
    // Same parameters entry by entry; only biome names differ.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(list[i].at("parameters"), base_list[i].at("parameters")) << c.version << " entry " << i;
      differing += list[i].at("biome") != base_list[i].at("biome") ? 1 : 0;
    }
    // Ties the renamed entries to the counts above. For 1_19, 60 meadows stand where the base has
    // cherry groves, so 60 + 0 entries differ; for 1_21_4 it is 0 + 20. Any further renamed entry
    // would break the sum.
    EXPECT_EQ(differing, c.meadow_more_than_base + c.pale_garden) << c.version;
  }
}

TEST(ResolveVanillaPreviewResources, ReadsEachArchiveOncePerProcess) {
  // Many threads asking for two versions at once read each archive at most once.
  const std::uint64_t before = carried_version_archive_reads();
  // Sized before the threads start, so each thread assigns its own element and the vector never
  // reallocates under them.
  std::vector<VanillaPreviewResources> copies(8);
  {
    // The inner scope ends the jthreads, which join on destruction; only after that are the
    // counter and the copies read.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      threads.emplace_back(
          [&copies, i] { copies[i] = *resolve_vanilla_preview_resources(i % 2 ? "1_20_4" : "1_21_5"); });
    }
  }
  const std::uint64_t after = carried_version_archive_reads();
  // At most two, not exactly two: an earlier test in the same process may have parsed either
  // version already, and then the difference is smaller.
  EXPECT_LE(after - before, 2u);
  auto again = resolve_vanilla_preview_resources("1_21_5");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(carried_version_archive_reads(), after);

  // Every copy is the whole parse, equal to the first.
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // Even slots hold 1_21_5 and odd slots 1_20_4, so slot 6 is compared with slot 0 and slot 7
    // with slot 1.
    const VanillaPreviewResources& first = copies[i % 2];
    EXPECT_EQ(copies[i].warnings, first.warnings) << i;
    EXPECT_EQ(copies[i].density_functions, first.density_functions) << i;
    EXPECT_EQ(copies[i].noises, first.noises) << i;
    EXPECT_EQ(copies[i].noise_settings, first.noise_settings) << i;
    EXPECT_EQ(copies[i].dimensions, first.dimensions) << i;
    EXPECT_EQ(copies[i].world_presets, first.world_presets) << i;
  }
  EXPECT_EQ(again->dimensions, copies[0].dimensions);
  // Compares addresses, not contents: both calls must hand out the same shared object.
  EXPECT_EQ(shared_vanilla_preview_resources("1_21_5")->get(), shared_vanilla_preview_resources("1_21_5")->get());
  EXPECT_FALSE(shared_vanilla_preview_resources("1_21").has_value());
  EXPECT_EQ(copies[0].density_functions.size(), 38u);
  EXPECT_NE(copies[0].dimensions, copies[1].dimensions);  // 1.21.5 names pale gardens, 1.20.4 does not
}

// Returns a copy of the table row, or nothing when no id matches exactly.
std::optional<VanillaVersion> find_vanilla_version(std::string_view version_id) {
  for (const VanillaVersion& version : vanilla_version_table()) {
    if (version.id == version_id) return version;
  }
  return std::nullopt;
}

TEST(VanillaVersionTable, LabelsNameTheCarriedArchives) {
  EXPECT_EQ(find_vanilla_version("1_21_1")->label, "internal:vanilla_1_21.zip");
  EXPECT_EQ(find_vanilla_version("1_21_10")->label, "internal:vanilla_1_21_10.zip");
  EXPECT_EQ(find_vanilla_version("1_19")->label, "internal:vanilla_1_19.zip");
  // "1_21" occurs in an archive name but is not a version id, so the lookup must not find it.
  EXPECT_FALSE(find_vanilla_version("1_21").has_value());
}

// Compares raw text instead of parsed JSON, so a change in whitespace or number format fails too.
// The five names are the ones parameter_list_for_preset can return.
TEST(CarriedParameterLists, AreTheGivenFilesByteForByte) {
  for (const char* name : {"nether_list", "overworld_list_base", "overworld_list_1_19", "overworld_list_1_21_4",
                           "overworld_list_1_21_5"}) {
    auto text = carried_parameter_list_text(name);
    ASSERT_TRUE(text.has_value()) << name;
    EXPECT_EQ(*text,
              vrl::testing::read_file(vrl::testing::vanilla_dir() / "parameter-lists" / (std::string(name) + ".json")))
        << name;
  }
  EXPECT_FALSE(carried_parameter_list_text("overworld_list_9_99").has_value());
}

// Ids are matched whole: a dotted spelling or a neighbouring release is refused instead of being
// mapped to the nearest version. The message must quote the id as it was given.
TEST(ResolveVanillaPreviewResources, RefusesIdsOutsideTheTable) {
  for (const char* id : {"1_21", "1_21_2", "1.21.1", "", "1_18"}) {
    auto resources = resolve_vanilla_preview_resources(id);
    ASSERT_FALSE(resources.has_value()) << id;
    EXPECT_EQ(resources.error(), std::string("Unsupported Minecraft version '") + id + "'.");
  }
}

TEST(ExpandMultiNoisePreset, ExpandsOnlyNamedPresets) {
  auto source = [](const char* text) { return *parse_json_strict(text); };
  struct Case {
    const char* version;
    const char* input;
    std::optional<std::size_t> biomes;  // size of the added list; nothing when unchanged
  };
  // The first three rows gain a list: the version may be unknown, and any preset starting with
  // "minecraft:overworld" counts. The others must stay as they are, because of an existing
  // "biomes" key (even an empty one), a preset without a list, another type, a type without its
  // namespace, a preset that is no string, or a value that is no object.
  const Case cases[] = {
      {"1_21_1", R"({"type":"minecraft:multi_noise","preset":"minecraft:nether"})", 5},
      {"9_99", R"({"type":"minecraft:multi_noise","preset":"minecraft:overworld"})", 7593},
      {"1_21_1", R"({"type":"minecraft:multi_noise","preset":"minecraft:overworld_update_1_20"})", 7593},
      {"1_21_1", R"({"type":"minecraft:multi_noise","preset":"minecraft:nether","biomes":[]})", std::nullopt},
      {"1_21_1", R"({"type":"minecraft:multi_noise","preset":"minecraft:the_end"})", std::nullopt},
      {"1_21_1", R"({"type":"minecraft:fixed","preset":"minecraft:nether"})", std::nullopt},
      {"1_21_1", R"({"type":"multi_noise","preset":"minecraft:nether"})", std::nullopt},
      {"1_21_1", R"({"type":"minecraft:multi_noise","preset":7})", std::nullopt},
      {"1_21_1", R"("minecraft:multi_noise")", std::nullopt},
  };
  for (const auto& c : cases) {
    json::SortedJson value = source(c.input);
    // The expansion edits its argument in place, so the input is kept for comparison.
    const json::SortedJson before = value;
    expand_multi_noise_preset(c.version, value);
    if (!c.biomes) {
      EXPECT_EQ(value, before) << c.input;
      continue;
    }
    ASSERT_TRUE(value.contains("biomes")) << c.input;
    EXPECT_EQ(value.at("biomes").size(), *c.biomes) << c.input;
    EXPECT_EQ(value.at("preset"), before.at("preset"));
  }
  // 9_99 takes the base list, which names cherry groves.
  json::SortedJson unknown = source(R"({"type":"minecraft:multi_noise","preset":"minecraft:overworld"})");
  expand_multi_noise_preset("9_99", unknown);
  EXPECT_EQ(count_biome(unknown.at("biomes"), "minecraft:cherry_grove"), 60u);
}

TEST(ExpandMultiNoisePreset, NetherListMatchesTheGame) {
  json::SortedJson value = *parse_json_strict(R"({"type":"minecraft:multi_noise","preset":"minecraft:nether"})");
  expand_multi_noise_preset("1_21_1", value);
  const auto& list = value.at("biomes");
  ASSERT_EQ(list.size(), 5u);
  // Returns a reference into value, taken from the first entry with that name. A missing biome
  // throws, which gtest reports as a failure.
  auto find = [&](const std::string& biome) -> const json::SortedJson& {
    for (const auto& entry : list) {
      if (entry.at("biome") == biome) return entry.at("parameters");
    }
    throw std::runtime_error("missing " + biome);
  };
  // The numbers are compared exactly, without a tolerance.
  EXPECT_EQ(find("minecraft:soul_sand_valley").at("humidity"), -0.5);
  EXPECT_EQ(find("minecraft:crimson_forest").at("temperature"), 0.4);
  EXPECT_EQ(find("minecraft:warped_forest").at("offset"), 0.375);
  EXPECT_EQ(find("minecraft:basalt_deltas").at("offset"), 0.175);
  EXPECT_EQ(find("minecraft:nether_wastes").at("temperature"), 0.0);
}

}  // namespace
}  // namespace vrl::wg
