/*
 * Runs build_source_profile_summary on profiles laid out on disk and checks what it counts, names,
 * fingerprints and warns about. One broad fixture is compared as JSON with a golden file, while a
 * table of small layouts pins single rules by their counts and source keys. Further tests cover
 * the runtime identity, the order of warnings, and the budget that a profile's archives share.
 * Keys from a summary are also passed on to the preview stack builder, which must find the same
 * archive by them. Unreadable archives give warnings; a missing profile path is an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "contract/command_types_json.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "platform/zip_archive.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::profiles {
namespace {

namespace fs = std::filesystem;
using vrl::testing::write_text;
using vrl::testing::write_zip;

// The folder of the golden file; its path comes in as a macro from the build.
const fs::path kData = VRL_PROFILES_TEST_DATA;

// Continues behind the inserted text, so a replacement that contains `from` is not replaced again.
// `from` must not be empty: an empty string is found at every position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A launcher instance: instances/X/mmc-pack.json beside instances/X/.minecraft
// with generated mods, the real datapacks zipped, a resource pack, config
// files, a corrupt JAR and a pipe named like a JAR.
fs::path make_fixture_instance(const fs::path& root) {
  // The profile is the inner .minecraft folder, but mmc-pack.json lies one level above it, so the
  // scan has to look in the parent for the runtime.
  const fs::path instance = root / "instances/X";
  const fs::path game = instance / ".minecraft";
  write_text(instance / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.21.1"},
    {"uid":"net.neoforged","version":"21.1.77"}],"formatVersion":1})");
  // Has a manifest version, a dimension and several kinds of worldgen entries. One biome sets
  // grass, foliage and water colours, the other water alone, so the golden summary covers both
  // full and partial effects.
  write_zip(
      game / "mods/Terrain-Mod.jar",
      {
          {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nImplementation-Version: 3.1.0\r\n"},
          {"data/terrain/dimension/sky.json", "{}"},
          {"data/terrain/worldgen/biome/cliffs.json",
           R"({"effects":{"grass_color":8421504,"foliage_color":6316128,"water_color":4159204}})"},
          {"data/terrain/worldgen/biome/dunes.json", R"({"effects":{"water_color":4159204}})"},
          {"data/terrain/worldgen/structure/tower.json", "{}"},
          {"data/terrain/worldgen/structure_set/towers.json",
           R"({"structures":[{"structure":"terrain:tower","weight":1}],"placement":{"type":"minecraft:random_spread",
       "spacing":32,"separation":8,"salt":165745296,"frequency":0.5,"frequency_reduction_method":"legacy_type_1"}})"},
          {"data/terrain/worldgen/template_pool/tower/base.json", "{}"},
          {"data/terrain/worldgen/noise_settings/sky.json", "{}"},
      });
  // Its structure is also called tower but lies in another namespace, so it is a second structure
  // next to terrain:tower. It has no manifest, which leaves its version to the file name.
  write_zip(game / "mods/a-b.jar",
            {{"data/minecraft/worldgen/biome_colors.json", R"({"minecraft:plains":{"r":1,"g":2,"b":3}})"},
             {"data/minecraft/worldgen/structure/tower.json", "{}"}});
  // A mod without worldgen data still counts as a mod and gives a preview source.
  write_zip(game / "mods/plain-lib-1.0.jar", {{"assets/lib/icon.txt", "icon"}});
  // This file and the pipe after it are mods by name but cannot be read, so they reach the golden
  // summary with warnings.
  write_text(game / "mods/broken.jar", "not an archive");
  ::mkfifo((game / "mods/z-pipe.jar").c_str(), 0600);
  write_text(game / "mods/notes.txt", "not a mod");
  const fs::path real = vrl::testing::realdata_dir() / "datapacks";
  vrl::testing::write_zip_of_folder(game / "datapacks/deeper-oceans.zip", real / "deeper-oceans");
  vrl::testing::write_zip_of_folder(game / "datapacks/oceania.zip", real / "oceania");
  // The upper-case extension still counts as a resource pack; the unpacked folder next to it does
  // not.
  write_zip(game / "resourcepacks/Faithful.ZIP", {{"pack.mcmeta", "{}"}});
  fs::create_directories(game / "resourcepacks/unpacked");
  write_text(game / "config/a.toml", "a = 1");
  write_text(game / "config/b.json", "{}");
  // Lies in a subfolder, so the config count stays at the two files above.
  write_text(game / "config/sub/c.toml", "c = 1");
  return game;
}

// Compares the whole summary at once, so an added, renamed or reordered field shows up even where
// no other test looks.
TEST(ProfileScan, FixtureInstanceGivesTheGoldenSummary) {
  vrl::testing::TempDir temp;
  const fs::path game = make_fixture_instance(temp.path());
  auto summary = build_source_profile_summary(game.string());
  ASSERT_TRUE(summary) << summary.error();
  // The temporary folder differs from run to run. Its path is replaced by "{root}" wherever it
  // occurs in the JSON, or the text could never match a stored file.
  std::string text = replace_all(json::dump_compact(contract::record_json(*summary)), temp.path().string(), "{root}");
  // VRL_UPDATE_GOLDEN=1 rewrites the golden file after a deliberate change.
  if (std::getenv("VRL_UPDATE_GOLDEN")) write_text(kData / "scan_golden.json", text + "\n");
  // The golden file ends in a newline that the JSON text lacks, so trailing newlines are taken off
  // before comparing.
  std::string golden = vrl::testing::read_file(kData / "scan_golden.json");
  while (!golden.empty() && golden.back() == '\n') golden.pop_back();
  EXPECT_EQ(text, golden);
}

// What a row of the table expects. `keys` is compared in order, and rows that say nothing about
// warnings expect none.
struct Expected {
  NativeSourceProfileKind kind;
  std::string name;
  std::uint64_t mods, datapacks, resourcepacks, configs, structures;
  std::vector<std::string> keys;
  std::size_t warnings = 0;
};

// One rule per row: which names count, how deep the scan looks, how the profile is named and in
// what order sources are listed.
TEST(ProfileScan, EdgeCases) {
  using Setup = std::function<fs::path(const fs::path&)>;  // returns the profile path
  const auto D = NativeSourceProfileKind::directory;
  const auto F = NativeSourceProfileKind::file;
  struct Case {
    const char* name;
    Setup setup;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"folder without the four subfolders",
       [](const fs::path& r) {
         fs::create_directories(r / "empty");
         return r / "empty";
       },
       {D, "empty", 0, 0, 0, 0, 0, {}}},
      {"folder named MODS",
       [](const fs::path& r) {
         // The profile is itself the mods folder, recognised in upper case. Keys are relative to
         // it, hence "a.jar" without a mods/ prefix, while datapacks are looked for in a folder
         // below it.
         write_zip(r / "MODS/a.jar", {{"x", "y"}});
         write_zip(r / "MODS/datapacks/d.zip", {{"x", "y"}});
         return r / "MODS";
       },
       {D, "MODS", 1, 1, 0, 0, 0, {"mod_jar:a.jar", "datapack_zip:datapacks/d.zip"}}},
      {"single Pack.JAR",
       [](const fs::path& r) {
         // The extension is matched without regard to case, but the name and key keep the file's
         // own spelling.
         write_zip(r / "Pack.JAR", {{"x", "y"}});
         return r / "Pack.JAR";
       },
       {F, "Pack.JAR", 1, 0, 0, 0, 0, {"mod_jar:Pack.JAR"}}},
      {"single datapack",
       [](const fs::path& r) {
         write_zip(r / "t.Zip", {{"x", "y"}});
         return r / "t.Zip";
       },
       {F, "t.Zip", 0, 1, 0, 0, 0, {"datapack_zip:t.Zip"}}},
      {"single pack.txt",
       [](const fs::path& r) {
         // A file that is neither JAR nor ZIP still gives a summary with zero counts. Refusing
         // such a profile is left to find_empty_profile.
         write_text(r / "pack.txt", "x");
         return r / "pack.txt";
       },
       {F, "pack.txt", 0, 0, 0, 0, 0, {}}},
      {"single file without extension",
       [](const fs::path& r) {
         write_text(r / "pack", "x");
         return r / "pack";
       },
       {F, "pack", 0, 0, 0, 0, 0, {}}},
      {"folders named .jar and nested jars are not mods",
       [](const fs::path& r) {
         // A mod must be a file lying directly in mods. Neither a folder with a fitting name nor a
         // JAR one level deeper counts.
         fs::create_directories(r / "p/mods/folder.jar");
         write_zip(r / "p/mods/sub/nested.jar", {{"x", "y"}});
         return r / "p";
       },
       {D, "p", 0, 0, 0, 0, 0, {}}},
      {"config counts its own files only",
       [](const fs::path& r) {
         for (const char* f : {"a", "b", "c"}) write_text(r / "p/config" / f, "x");
         // Ten files against three, so a scan that went into subfolders would report 13.
         for (int i = 0; i < 10; ++i) write_text(r / "p/config/sub" / std::to_string(i), "x");
         return r / "p";
       },
       {D, "p", 0, 0, 0, 3, 0, {}}},
      {"resource packs: Pack.ZIP counted, folders not",
       [](const fs::path& r) {
         // Not a real ZIP, yet the row expects no warning: resource packs are counted by name and
         // not opened.
         write_text(r / "p/resourcepacks/Pack.ZIP", "x");
         fs::create_directories(r / "p/resourcepacks/folder");
         fs::create_directories(r / "p/resourcepacks/folder.zip");
         return r / "p";
       },
       {D, "p", 0, 0, 1, 0, 0, {}}},
      {"one structure in two archives counts once",
       [](const fs::path& r) {
         // Both archives define m:s. The structure count is that of distinct ids, so it is 1 and
         // not 2.
         write_zip(r / "p/mods/a.jar", {{"data/m/worldgen/structure/s.json", "{}"}});
         write_zip(r / "p/datapacks/b.zip", {{"data/m/worldgen/structure/s.json", "{}"}});
         return r / "p";
       },
       {D, "p", 1, 1, 0, 0, 1, {"mod_jar:mods/a.jar", "datapack_zip:datapacks/b.zip"}}},
      {"every archive unreadable still gives its preview source",
       [](const fs::path& r) {
         // One warning for each of the two archives, while both keep their counts and keys.
         write_text(r / "p/mods/a.jar", "x");
         write_text(r / "p/datapacks/b.zip", "y");
         return r / "p";
       },
       {D, "p", 1, 1, 0, 0, 0, {"mod_jar:mods/a.jar", "datapack_zip:datapacks/b.zip"}, 2}},
      {"listing order is by bytes",
       [](const fs::path& r) {
         // By byte value "B" (0x42) comes before "a" (0x61), and "-" (0x2D) before "." (0x2E),
         // which puts a-b.jar ahead of a.jar. A locale-aware or case-blind sort would give another
         // order.
         for (const char* f : {"a.jar", "B.jar", "a-b.jar"}) write_text(r / "p/mods" / f, "x");
         return r / "p";
       },
       {D, "p", 3, 0, 0, 0, 0, {"mod_jar:mods/B.jar", "mod_jar:mods/a-b.jar", "mod_jar:mods/a.jar"}, 3}},
      {"trailing separator",
       [](const fs::path& r) {
         fs::create_directories(r / "named");
         // With the separator at the end, std::filesystem reports an empty file name, so the name
         // has to come from the part before it.
         return fs::path(r.string() + "/named/");
       },
       {D, "named", 0, 0, 0, 0, 0, {}}},
      {"the root folder",
       [](const fs::path&) { return fs::path("/"); },
       {D, "Imported source profile", 0, 0, 0, 0, 0, {}}},
  };
  for (const auto& test : cases) {
    // The root folder row ignores this folder and scans the machine's own "/". It has no file
    // name, so the fallback name is expected, and the zero counts hold only if "/" has no such
    // subfolders with matching files.
    vrl::testing::TempDir temp;
    const fs::path profile = test.setup(temp.path());
    auto summary = build_source_profile_summary(profile.string());
    ASSERT_TRUE(summary) << test.name << ": " << summary.error();
    const Expected& e = test.expected;
    EXPECT_EQ(summary->source_kind, e.kind) << test.name;
    EXPECT_EQ(summary->profile_name, e.name) << test.name;
    const auto& c = summary->inventory;
    // Compared as one list, so a failure prints all five counts together.
    EXPECT_EQ((std::vector<std::uint64_t>{c.mods, c.datapacks, c.resourcepacks, c.configs, c.structures}),
              (std::vector<std::uint64_t>{e.mods, e.datapacks, e.resourcepacks, e.configs, e.structures}))
        << test.name;
    std::vector<std::string> keys;
    for (const auto& source : summary->preview_sources) keys.push_back(source.key);
    EXPECT_EQ(keys, e.keys) << test.name;
    // Mods and datapacks give one source apiece, readable or not; resource packs give none.
    EXPECT_EQ(c.preview_sources, c.mods + c.datapacks) << test.name;
    EXPECT_EQ(summary->warnings.size(), e.warnings) << test.name;
    // The inventory repeats the length of the warning list, and the two must not drift apart.
    EXPECT_EQ(c.warnings, summary->warnings.size()) << test.name;
    EXPECT_EQ(summary->worldgen.structures.size(), e.structures) << test.name;
  }
}

TEST(ProfileScan, FingerprintAndDefaults) {
  vrl::testing::TempDir temp;
  fs::create_directories(temp.path() / "empty");
  // Placed beside the profile folder, so it is found through the parent. It names no loader, which
  // leaves "neoforge" and "unknown" as the defaults expected below.
  write_text(temp.path() / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
  auto summary = build_source_profile_summary((temp.path() / "empty").string());
  ASSERT_TRUE(summary) << summary.error();
  const std::string shown = (temp.path() / "empty").string();
  // The fingerprint is plain text made of a version, the path and the counts. Its 1.21.1 does not
  // come from mmc-pack.json, which says 1.20.1 here.
  EXPECT_EQ(summary->fingerprint,
            "profile-summary:1.21.1:" + shown +
                ":mods=0:datapacks=0:resourcepacks=0:configs=0:namespaces=0:dimensions=0:structures=0:"
                "structure_sets=0:density_functions=0:noises=0:biomes=0:template_pools=0");
  EXPECT_EQ(summary->runtime_identity, (NativeRuntimeIdentity{"1.20.1", "neoforge", "unknown"}));
  EXPECT_EQ(summary->schema, kSummarySchema);
  EXPECT_EQ(summary->source_path, shown);
}

// Fixes the order between the two sources of warnings: the runtime file's comes before those of
// the archives. Broken JSON there does not fail the summary.
TEST(ProfileScan, RuntimeWarningComesFirst) {
  vrl::testing::TempDir temp;
  write_text(temp.path() / "p/mmc-pack.json", "{broken");
  write_text(temp.path() / "p/mods/a.jar", "x");
  auto summary = build_source_profile_summary((temp.path() / "p").string());
  ASSERT_TRUE(summary) << summary.error();
  ASSERT_EQ(summary->warnings.size(), 2u);
  EXPECT_EQ(summary->warnings[0],
            "Could not parse runtime identity from " + (temp.path() / "p/mmc-pack.json").string() + ".");
  // rfind with position 0 tests for a prefix; the cause that follows is left open.
  EXPECT_EQ(summary->warnings[1].rfind("Could not inspect archive ", 0), 0u);
}

// Two jars whose names differ only in invalid UTF-8 keep keys of their own,
// and the stack builder, given one key of the summary, reads that jar alone.
TEST(ProfileScan, JarsDifferingOnlyInInvalidBytesKeepDistinctKeys) {
  // If invalid bytes were swapped for one common replacement character, both jars would get the
  // same key and neither could be selected alone.
  vrl::testing::TempDir temp;
  const fs::path pack = temp.path() / "pack";
  const std::string shared = "data/m/worldgen/density_function/shared.json";
  // Both jars define the same density function as a different constant, so the value read later
  // tells which jar it came from.
  write_zip(pack / "mods/a\xFE.jar", {{shared, "1.0"}});
  write_zip(pack / "mods/a\xFF.jar", {{shared, "2.0"}});
  auto summary = build_source_profile_summary(pack.string());
  ASSERT_TRUE(summary) << summary.error();
  std::vector<std::string> keys;
  for (const auto& source : summary->preview_sources) keys.push_back(source.key);
  // The invalid byte appears in the key as four visible characters, a backslash, x and two hex
  // digits, which keeps the key valid text.
  EXPECT_EQ(keys, (std::vector<std::string>{"mod_jar:mods/a\\xFE.jar", "mod_jar:mods/a\\xFF.jar"}));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The key is passed back exactly as the summary gave it; the builder must map the escaped form
    // to the file on disk.
    auto stack = wg::build_preview_stack(pack.string(), {keys[i]}, "0", "minecraft:overworld", "1_21_1", false);
    ASSERT_TRUE(stack) << stack.error();
    EXPECT_EQ(stack->selected_source_keys, std::vector<std::string>{keys[i]});
    // Keys are in byte order, so index 0 is the jar with FE, whose constant is 1.0. A stack that
    // read both jars could not give the right value in both rounds.
    EXPECT_EQ(stack->density_functions.at("m:shared"), i == 0 ? 1.0 : 2.0) << keys[i];
  }
}

// A hostile modpack: ten small datapacks, each of many biome entries that
// inflate to 16 MiB apiece. The profile's archives share one budget, so the
// ten cost what one costs: as many biomes are read as the budget pays for,
// and every archive after it says it was not read further.
TEST(ProfileScan, TenHostileDatapacksCostWhatOneCosts) {
  vrl::testing::TempDir temp;
  std::string biome = R"({"effects":{"grass_color":1})";
  // Spaces pad the JSON before its closing brace to exactly 16 MiB. They compress to very little,
  // so the files stay small while the inflated size is large.
  biome += std::string(16 * 1024 * 1024 - biome.size() - 1, ' ') + "}";
  // Compressed once and copied 400 times under new names, which spares the test from deflating 16
  // MiB for each entry.
  const vrl::testing::HandEntry dense = vrl::testing::deflated_entry(temp.path() / "one.zip", biome);
  const fs::path pack = temp.path() / "pack";
  std::vector<std::string> expected_warnings;
  for (int archive = 0; archive < 10; ++archive) {
    std::vector<vrl::testing::HandEntry> entries;
    for (int i = 0; i < 40; ++i) {
      vrl::testing::HandEntry entry = dense;
      // The archive number keeps names distinct across archives, so no biome replaces another and
      // the colours can be counted. Starting at 100 keeps the numbers at three digits, so sorting
      // by name matches the order of creation.
      entry.name = "data/m/worldgen/biome/p" + std::to_string(archive) + "_" + std::to_string(100 + i) + ".json";
      entries.push_back(entry);
    }
    const fs::path zip = pack / "datapacks" / ("hostile-" + std::to_string(archive) + ".zip");
    write_text(zip, vrl::testing::hand_zip(entries));
    // Expected for all ten, the first included: its 40 entries of 16 MiB inflate to 640 MiB, which
    // must already exceed the budget. The warnings come in archive order.
    expected_warnings.push_back("Could not inspect archive " + zip.string() +
                                ": the profile's archives exceed their shared budget of " +
                                std::to_string(kMaxProfileInflatedBytes) + " inflated bytes");
  }
  auto summary = build_source_profile_summary(pack.string());
  ASSERT_TRUE(summary) << summary.error();
  // Each biome read gives one colour.
  EXPECT_EQ(summary->biome_color_modes.grass.size(), kMaxProfileInflatedBytes / biome.size());
  EXPECT_EQ(summary->warnings, expected_warnings);
  // Archives left unread for lack of budget still count as datapacks.
  EXPECT_EQ(summary->inventory.datapacks, 10u);
}

// A path that does not exist is the one case here that gives an error in place of a summary with
// zero counts.
TEST(ProfileScan, MissingProfile) {
  vrl::testing::TempDir temp;
  const fs::path missing = temp.path() / "nowhere";
  auto summary = build_source_profile_summary(missing.string());
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "Profile path does not exist: " + missing.string());
}

}  // namespace
}  // namespace vrl::profiles
