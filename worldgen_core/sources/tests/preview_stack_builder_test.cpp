/*
 * Builds whole preview stacks from profiles written to temporary folders and checks which source
 * supplied each definition. Vanilla data lies at the bottom, client extras come over it, then mod
 * JARs and datapack ZIPs in key order, and the recorded origins show which layer won. Other tests
 * cover source selection, the choice of the surface and terrain functions, and the exact error
 * texts. The build() helper fixes the seed and switches client extras on, so tests that need other
 * values call build_preview_stack directly.
 */
#include "worldgen_core/sources/preview_stack_builder.h"

#include <gtest/gtest.h>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"

namespace vrl::wg {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;
using vrl::testing::write_text;
using vrl::testing::write_zip;
using vrl::testing::write_zip_of_folder;

// Entry name that yields the id mymod:shared. The archives store different numbers under it, so
// the value in the stack tells which archive was read last.
const std::string kShared = "data/mymod/worldgen/density_function/shared.json";

// With no keys given, all sources of the profile are used. The version is passed with underscores,
// while origins and fingerprints show it with dots: 1_21_1 becomes 1.21.1.
Result<PreviewStackPayload> build(const fs::path& profile, std::vector<std::string> keys = {},
                                  std::string dimension = "minecraft:overworld", std::string version = "1_21_1") {
  return build_preview_stack(profile.string(), keys, "0", dimension, version, true);
}

// A profile folder with one mod and one datapack that both define mymod:shared.
fs::path make_profile(const fs::path& root) {
  // The noise only_mod exists in the JAR alone, so its presence shows whether the mod was read
  // even where the datapack hides the mod's shared value.
  write_zip(root / "mods/a.jar",
            {{kShared, "1.0"}, {"data/mymod/worldgen/noise/only_mod.json", R"({"firstOctave":-2})"}});
  write_zip(root / "datapacks/b.zip", {{kShared, "2.0"}});
  // A file with another extension must not turn up among the source keys.
  write_text(root / "datapacks/readme.txt", "not a source");
  return root;
}

TEST(BuildPreviewStack, LaysSelectedSourcesOverVanilla) {
  TempDir dir;
  const fs::path profile = make_profile(dir.path() / "pack");
  auto stack = build(profile);
  ASSERT_TRUE(stack.has_value()) << stack.error();
  EXPECT_EQ(stack->selected_source_keys,
            (std::vector<std::string>{"mod_jar:mods/a.jar", "datapack_zip:datapacks/b.zip"}));
  // The mod's 1.0 is read first and the datapack's 2.0 replaces it. The origin has to move along
  // with the value, while only_mod below keeps the mod's key.
  EXPECT_EQ(stack->density_functions.at("mymod:shared"), 2.0);
  EXPECT_EQ(stack->resource_origins.density_functions.at("mymod:shared"), "datapack_zip:datapacks/b.zip");
  EXPECT_EQ(stack->resource_origins.noises.at("mymod:only_mod"), "mod_jar:mods/a.jar");
  EXPECT_EQ(stack->resource_origins.density_functions.at("minecraft:overworld/sloped_cheese"),
            "internal_vanilla:1.21.1");
  // Built-in fallbacks fill only what the vanilla data lacks, with the vanilla origin.
  EXPECT_EQ(stack->resource_origins.density_functions.at("minecraft:shift_y"), "internal_vanilla:1.21.1");
  EXPECT_EQ(stack->density_functions.at("minecraft:overworld/factor").at("type"), "minecraft:flat_cache");
  EXPECT_EQ(stack->noises.at("minecraft:surface").at("firstOctave"), -6);
  EXPECT_EQ(stack->resource_origins.dimensions.size(), 3u);
  EXPECT_EQ(stack->resource_origins.noise_generator_settings.size(), 7u);
  EXPECT_EQ(stack->source_profile_path, profile.string());
  // The fingerprint joins version, dimension, seed, profile path and the comma-separated source
  // keys with colons, so a change to one of these, including the source order, changes it.
  EXPECT_EQ(stack->source_stack_fingerprint, "profile:1.21.1:minecraft:overworld:0:" + profile.string() +
                                                 ":mod_jar:mods/a.jar,datapack_zip:datapacks/b.zip");
  EXPECT_EQ(stack->noise_generator_settings_id, "minecraft:overworld");
  EXPECT_EQ(stack->surface_density_function_id, "minecraft:overworld/snowcapped_surface");
  EXPECT_EQ(stack->terrain_density_function_id, std::nullopt);  // the vanilla final density is inline
  EXPECT_EQ(stack->biome_source_json.at("biomes").size(), 7593u);
  EXPECT_TRUE(stack->warnings.empty());
  // The top and bottom of the vanilla overworld: -64 plus a height of 384 gives 320.
  EXPECT_EQ(stack->y, 320);
  EXPECT_EQ(stack->level_min_y, -64);
  EXPECT_FALSE(stack->mdf_mode);

  auto again = build(profile);
  ASSERT_TRUE(again.has_value());
  // Equal inputs must serialize to the same text, byte for byte. Both results are dereferenced, so
  // serialization has to succeed here.
  EXPECT_EQ(*serialize_preview_stack(*stack), *serialize_preview_stack(*again));
}

TEST(BuildPreviewStack, NetherAndEndComeFromTheNormalPreset) {
  TempDir dir;
  const fs::path profile = make_profile(dir.path() / "pack");
  auto nether = build(profile, {}, "minecraft:the_nether", "1_19");
  ASSERT_TRUE(nether.has_value()) << nether.error();
  EXPECT_EQ(nether->noise_generator_settings_id, "minecraft:nether");
  EXPECT_EQ(nether->biome_source_json.at("biomes").size(), 5u);
  // The Nether has no snowcapped_surface under any candidate id, and that leaves the field empty
  // without failing the build.
  EXPECT_EQ(nether->surface_density_function_id, std::nullopt);
  EXPECT_EQ(nether->resource_origins.dimensions.at("minecraft:the_nether"), "internal_vanilla:1.19");
  auto end = build(profile, {}, "minecraft:the_end", "1_21_11");
  ASSERT_TRUE(end.has_value()) << end.error();
  EXPECT_EQ(end->noise_generator_settings_id, "minecraft:end");
  EXPECT_EQ(end->biome_source_json.at("type"), "minecraft:the_end");
  // The first 35 characters end right after the seed "0": 8 for "profile:", 8 for the version, 18
  // for the dimension and 1 for the seed, with the colons included. The temporary path behind them
  // is left out of the comparison.
  EXPECT_EQ(end->source_stack_fingerprint.substr(0, 35), "profile:1.21.11:minecraft:the_end:0");
}

TEST(BuildPreviewStack, SelectionAndSingleFiles) {
  TempDir dir;
  const fs::path profile = make_profile(dir.path() / "pack");
  // One of the two keys names a JAR that does not exist. It is dropped without an error because
  // the other key still matches; the failure table below shows that a selection with no match at
  // all is an error.
  auto one = build(profile, {"datapack_zip:datapacks/b.zip", "mod_jar:mods/gone.jar"});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->selected_source_keys, std::vector<std::string>{"datapack_zip:datapacks/b.zip"});
  EXPECT_FALSE(one->noises.contains("mymod:only_mod"));

  // Opening the mods folder itself works because a root already called mods serves as its own
  // subfolder. Keys are relative to the opened root, so the key is mod_jar:a.jar without the
  // "mods/" part, and the datapack beside the folder is not seen.
  auto mods_folder = build(profile / "mods");
  ASSERT_TRUE(mods_folder.has_value());
  EXPECT_EQ(mods_folder->selected_source_keys, std::vector<std::string>{"mod_jar:a.jar"});

  // The extension is matched without regard to case, but the key keeps the file name as it is
  // written on disk.
  write_zip(dir.path() / "single/Pack.ZIP", {{kShared, "3.0"}});
  auto single = build(dir.path() / "single/Pack.ZIP");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->selected_source_keys, std::vector<std::string>{"datapack_zip:Pack.ZIP"});
  EXPECT_EQ(single->resource_origins.density_functions.at("mymod:shared"), "datapack_zip:Pack.ZIP");
}

TEST(BuildPreviewStack, ReportsEachFailureWithItsText) {
  TempDir dir;
  const fs::path profile = make_profile(dir.path() / "pack");
  write_text(dir.path() / "notes.txt", "");
  // Each dimension in this pack stops at a different step: generator is not an object, the biome
  // source is missing, the settings are missing, the settings name an unknown id, or they are
  // neither a name nor an object. The two settings cases carry a biome source so that the earlier
  // check does not answer first.
  write_zip(dir.path() / "dims/datapacks/d.zip",
            {{"data/t/dimension/no_generator.json", R"({"generator":"minecraft:noise"})"},
             {"data/t/dimension/no_biomes.json", R"({"generator":{"settings":"minecraft:overworld"}})"},
             {"data/t/dimension/no_settings.json", R"({"generator":{"biome_source":{"type":"minecraft:the_end"}}})"},
             {"data/t/dimension/short_settings.json",
              R"({"generator":{"biome_source":{"type":"minecraft:the_end"},"settings":"overworld"}})"},
             {"data/t/dimension/number_settings.json",
              R"({"generator":{"biome_source":{"type":"minecraft:the_end"},"settings":7}})"}});
  const fs::path dims = dir.path() / "dims";
  struct Case {
    fs::path profile;
    std::vector<std::string> keys;
    std::string dimension;
    std::string version;
    std::string error;
  };
  // A path that does not exist gets its own message, while a text file, an empty folder and a
  // selection without matches share one. Ids and versions are taken literally: "overworld" without
  // a namespace is not found, and 1_21 is not widened to a supported version.
  const Case cases[] = {
      {dir.path() / "nowhere",
       {},
       "minecraft:overworld",
       "1_21_1",
       "Profile path does not exist: " + (dir.path() / "nowhere").string()},
      {profile,
       {"mod_jar:mods/zzz.jar"},
       "minecraft:overworld",
       "1_21_1",
       "No selected profile preview sources are available."},
      {dir.path() / "notes.txt",
       {},
       "minecraft:overworld",
       "1_21_1",
       "No selected profile preview sources are available."},
      {dir.path() / "empty", {}, "minecraft:overworld", "1_21_1", "No selected profile preview sources are available."},
      {profile, {}, "minecraft:overworld", "1_21", "Unsupported Minecraft version '1_21'."},
      {profile, {}, "overworld", "1_21_1", "Dimension 'overworld' was not found in selected preview sources."},
      {dims, {}, "t:no_generator", "1_21_1", "Dimension 't:no_generator' does not contain a generator object."},
      {dims, {}, "t:no_biomes", "1_21_1", "Dimension 't:no_biomes' does not contain generator.biome_source."},
      {dims, {}, "t:no_settings", "1_21_1", "Dimension 't:no_settings' does not contain generator.settings."},
      {dims,
       {},
       "t:short_settings",
       "1_21_1",
       "Noise settings 'overworld' referenced by dimension 't:short_settings' were not found in selected preview "
       "sources."},
      {dims,
       {},
       "t:number_settings",
       "1_21_1",
       "Dimension 't:number_settings' has unsupported generator.settings value."},
  };
  // The folder has to exist, or its row would get the message for a missing path instead of the
  // one for missing sources.
  fs::create_directories(dir.path() / "empty");
  for (const auto& c : cases) {
    auto stack = build(c.profile, c.keys, c.dimension, c.version);
    // Printing the expected error identifies the row when a build succeeds unexpectedly.
    ASSERT_FALSE(stack.has_value()) << c.error;
    EXPECT_EQ(stack.error(), c.error);
  }
}

TEST(BuildPreviewStack, InlineSettingsAndStackFunctions) {
  TempDir dir;
  // The biome source is shared text spliced into the raw strings below, so the dimensions differ
  // only in their settings.
  const std::string end_source = R"("biome_source":{"type":"minecraft:the_end"})";
  write_zip(dir.path() / "p/datapacks/d.zip",
            {{"data/t/dimension/inline.json",
              R"({"generator":{)" + end_source + R"(,"settings":{"noise_router":{"final_density":"t:final"}}}})"},
             {"data/t/dimension/bare.json", R"({"generator":{)" + end_source + R"(,"settings":{"noise_router":{}}}})"},
             {"data/t/dimension/named.json", R"({"generator":{)" + end_source + R"(,"settings":"t:sky/isles"}})"},
             {"data/t/worldgen/noise_settings/sky/isles.json", R"({"noise_router":{"final_density":"t:final"}})"},
             {"data/t/worldgen/density_function/sky/named_isles/map_simple_terrain.json", "0.5"},
             {"data/t/worldgen/density_function/snowcapped_surface.json", "64.0"}});
  auto inline_settings = build(dir.path() / "p", {}, "t:inline");
  ASSERT_TRUE(inline_settings.has_value()) << inline_settings.error();
  // Settings written inside the dimension have no id. The terrain function then comes from the
  // router's final_density, whose text is taken as the id even though this pack defines no
  // t:final.
  EXPECT_EQ(inline_settings->noise_generator_settings_id, std::nullopt);
  EXPECT_EQ(inline_settings->terrain_density_function_id, "t:final");
  // Without a settings id the only candidate is minecraft:snowcapped_surface, so the pack's own
  // t:snowcapped_surface is not picked up.
  EXPECT_EQ(inline_settings->surface_density_function_id, std::nullopt);
  auto bare = build(dir.path() / "p", {}, "t:bare");
  ASSERT_TRUE(bare.has_value());
  // An empty router names no final density, which gives no terrain id but is no error.
  EXPECT_EQ(bare->terrain_density_function_id, std::nullopt);
  auto named = build(dir.path() / "p", {}, "t:named");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->noise_generator_settings_id, "t:sky/isles");
  // For dimension t:named and settings t:sky/isles, the second candidate puts the dimension name
  // before the last part of the settings path: sky/ + named + _ + isles. It exists in the pack and
  // takes precedence over the router's t:final.
  EXPECT_EQ(named->terrain_density_function_id, "t:sky/named_isles/map_simple_terrain");
  // The two folder candidates are absent here, so the bare name in the settings' namespace is the
  // one that matches.
  EXPECT_EQ(named->surface_density_function_id, "t:snowcapped_surface");
}

TEST(StackDensityFunctionCandidates, FollowTheVanillaNaming) {
  // Candidates run from specific to general: the settings' own folder, the folder prefixed with
  // the dimension name, the bare name in the settings' namespace, and the bare name in minecraft.
  // The last two coincide for vanilla settings, and the duplicate is kept.
  EXPECT_EQ(stack_density_function_candidates("minecraft:overworld", "minecraft:overworld", "snowcapped_surface"),
            (std::vector<std::string>{"minecraft:overworld/snowcapped_surface",
                                      "minecraft:overworld_overworld/snowcapped_surface",
                                      "minecraft:snowcapped_surface", "minecraft:snowcapped_surface"}));
  EXPECT_EQ(stack_density_function_candidates("minecraft:large_biomes", "minecraft:overworld", "s")[1],
            "minecraft:overworld_large_biomes/s");
  // Ids without a namespace are treated as belonging to minecraft.
  EXPECT_EQ(stack_density_function_candidates("isles", "dim", "s"),
            (std::vector<std::string>{"minecraft:isles/s", "minecraft:dim_isles/s", "minecraft:s", "minecraft:s"}));
  // With inline settings there is no path to derive folders from, so just the general fallback is
  // left.
  EXPECT_EQ(stack_density_function_candidates(std::nullopt, "minecraft:overworld", "s"),
            std::vector<std::string>{"minecraft:s"});
}

TEST(BuildPreviewStack, LargeBiomesAndAmplifiedFindTheirSurfaceHelpers) {
  TempDir dir;
  for (const char* settings : {"large_biomes", "amplified"}) {
    write_zip(dir.path() / "p" / "datapacks" / (std::string(settings) + ".zip"),
              {{"data/minecraft/dimension/overworld.json",
                std::string(R"({"generator":{"type":"minecraft:noise","settings":"minecraft:)") + settings +
                    R"(","biome_source":{"type":"minecraft:multi_noise","preset":"minecraft:overworld"}}})"}});
    // On the second pass both ZIPs lie in the folder and both replace the overworld dimension.
    // Selecting one key keeps the other pack from deciding the settings.
    auto stack = build(dir.path() / "p", {"datapack_zip:datapacks/" + std::string(settings) + ".zip"});
    ASSERT_TRUE(stack.has_value()) << stack.error();
    // minecraft:large_biomes/snowcapped_surface does not exist, so the search moves on to the form
    // prefixed with the dimension, minecraft:overworld_large_biomes/snowcapped_surface. The
    // amplified pass works the same way.
    EXPECT_EQ(stack->surface_density_function_id,
              "minecraft:overworld_" + std::string(settings) + "/snowcapped_surface");
    EXPECT_EQ(stack->resource_origins.dimensions.at("minecraft:overworld"),
              "datapack_zip:datapacks/" + std::string(settings) + ".zip");
  }
}

TEST(BuildPreviewStack, ReadsClientExtrasOnlyForALauncherInstance) {
  TempDir dir;
  const fs::path launcher = dir.path() / "launcher";
  // The JAR replaces a noise that vanilla also has, with firstOctave -1, so the origin and the
  // value both tell whether it was read.
  write_zip(launcher / "libraries/net/minecraft/client/1.21.1/client-1.21.1-extra.jar",
            {{"data/minecraft/worldgen/noise/jagged.json", R"({"firstOctave":-1,"amplitudes":[1.0]})"}});
  // The two folder names differ only in case, and just the exact ".minecraft" makes the profile
  // count as a launcher instance.
  for (const char* name : {".minecraft", ".Minecraft"}) {
    const fs::path profile = launcher / "instances/one" / name;
    write_zip(profile / "datapacks/b.zip", {{kShared, "2.0"}});
    auto stack = build(profile);
    ASSERT_TRUE(stack.has_value()) << stack.error();
    // Extras influence the stack but are not listed among the selected sources.
    EXPECT_EQ(stack->selected_source_keys, std::vector<std::string>{"datapack_zip:datapacks/b.zip"});
    const std::string origin = stack->resource_origins.noises.at("minecraft:jagged");
    if (std::string(name) == ".minecraft") {
      // The key is relative to the launcher folder, three levels above the profile, not to the
      // profile itself.
      EXPECT_EQ(origin, "vanilla_client_extra:libraries/net/minecraft/client/1.21.1/client-1.21.1-extra.jar");
      EXPECT_EQ(stack->noises.at("minecraft:jagged").at("firstOctave"), -1);
    } else {
      EXPECT_EQ(origin, "internal_vanilla:1.21.1");
    }
    // The last argument switches extras off, so even the real instance falls back to the vanilla
    // noise.
    auto without = build_preview_stack(profile.string(), {}, "0", "minecraft:overworld", "1_21_1", false);
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(without->resource_origins.noises.at("minecraft:jagged"), "internal_vanilla:1.21.1");
  }
}

TEST(BuildPreviewStack, RealDatapacksOverlayInKeyOrder) {
  TempDir dir;
  const fs::path packs = vrl::testing::realdata_dir() / "datapacks";
  // Written in the opposite of the expected order, so the order of the keys below comes from
  // sorting the names and not from creation. As deeper-oceans sorts before oceania, oceania is
  // read later and wins an id that both define.
  write_zip_of_folder(dir.path() / "world/datapacks/oceania.zip", packs / "oceania");
  write_zip_of_folder(dir.path() / "world/datapacks/deeper-oceans.zip", packs / "deeper-oceans");
  const fs::path profile = dir.path() / "world";
  // The seed is a large negative number passed as text; the fingerprint below must contain it
  // unchanged.
  auto stack = build_preview_stack(profile.string(), {}, "-4846182428012336372", "minecraft:overworld", "1_20_4", true);
  ASSERT_TRUE(stack.has_value()) << stack.error();
  const std::string deeper = "datapack_zip:datapacks/deeper-oceans.zip";
  const std::string oceania = "datapack_zip:datapacks/oceania.zip";
  EXPECT_EQ(stack->selected_source_keys, (std::vector<std::string>{deeper, oceania}));
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(stack->warnings.empty()) << stack->warnings.front();
  const auto& origins = stack->resource_origins;
  // The origins show three layers at work at once: ids from deeper-oceans that oceania leaves
  // alone, ids supplied by oceania, and vanilla definitions that neither pack replaces.
  EXPECT_EQ(origins.density_functions.at("minecraft:overworld/sloped_cheese"), deeper);
  EXPECT_EQ(origins.density_functions.at("minecraft:overworld/depth"), deeper);
  EXPECT_EQ(origins.density_functions.at("deeper_oceans:overworld/warped_factor"), deeper);
  EXPECT_EQ(origins.density_functions.at("minecraft:overworld/factor"), oceania);
  EXPECT_EQ(origins.density_functions.at("oceania:overworld/caves/cool_caves"), oceania);
  EXPECT_EQ(origins.density_functions.at("minecraft:overworld/jaggedness"), "internal_vanilla:1.20.4");
  EXPECT_EQ(origins.density_functions.at("minecraft:overworld/snowcapped_surface"), "internal_vanilla:1.20.4");
  EXPECT_EQ(origins.noises.at("minecraft:continentalness"), oceania);
  EXPECT_EQ(origins.noises.at("oceania:cave"), oceania);
  EXPECT_EQ(origins.noise_generator_settings.at("minecraft:overworld"), oceania);
  EXPECT_EQ(origins.noise_generator_settings.at("minecraft:large_biomes"), "internal_vanilla:1.20.4");
  EXPECT_EQ(origins.dimensions.at("minecraft:overworld"), oceania);
  EXPECT_EQ(origins.dimensions.at("minecraft:the_nether"), "internal_vanilla:1.20.4");
  // The datapack's explicit list is kept, not replaced by a preset.
  EXPECT_EQ(stack->biome_source_json.at("biomes").size(), 1443u);
  EXPECT_EQ(stack->surface_density_function_id, "minecraft:overworld/snowcapped_surface");
  EXPECT_EQ(stack->terrain_density_function_id, "oceania:overworld/final_density_caves");
  EXPECT_EQ(stack->source_stack_fingerprint, "profile:1.20.4:minecraft:overworld:-4846182428012336372:" +
                                                 profile.string() + ":" + deeper + "," + oceania);
  // The datapack's own member order does not reach the document.
  auto text = serialize_preview_stack(*stack);
  ASSERT_TRUE(text.has_value());
  // Members are written in sorted order, so "argument" comes directly after the opening brace,
  // ahead of "type".
  EXPECT_NE(text->find(R"("minecraft:overworld/factor":{"argument":{"argument":{"input":)"), std::string::npos);
}

}  // namespace
}  // namespace vrl::wg
