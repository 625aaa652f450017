/*
 * Tests how archives are turned into sets of worldgen ids, biome colours, placement rules and
 * warnings. Most tests write a small ZIP into a temporary folder, run scan_archive over it through
 * index_archives, and compare the gathered results with literal expectations. Several archives can
 * share one run, which is how overriding between archives is checked, and the read budget lasts
 * for the whole run. Tables of cases cover the naming, colour and rule variants; larger fixtures
 * cover encryption, size, depth and budget limits.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "platform/zip_archive.h"
#include "profiles/archive_worldgen_index.h"
#include "worldgen_core/sources/json_resource.h"

namespace vrl::profiles {
namespace {

namespace fs = std::filesystem;
using vrl::testing::write_zip;
using vrl::testing::ZipEntries;
using Ids = std::set<std::string>;

// Everything one run leaves behind. The budget, profile, colors and warnings are handed to every
// scan and build up across archives, while own is replaced each time and ends as the index of the
// last archive.
struct Indexed {
  ZipReadBudget budget = ZipReadBudget::for_profile();
  ArchiveWorldgenIndex own;
  ArchiveWorldgenIndex profile;
  NativeBiomeColorModes colors;
  std::vector<std::string> warnings;
};

// The order of the list matters: it is the order of scanning, and with it of the warnings and of
// which archive overrides which.
Indexed index_archives(const std::vector<fs::path>& archives) {
  Indexed out;
  for (const auto& archive : archives) {
    out.own = scan_archive(archive, out.budget, out.profile, out.colors, out.warnings).index;
  }
  return out;
}

// For tests of a single archive, where own and profile describe the same content.
Indexed index_entries(const fs::path& archive, const ZipEntries& entries) {
  write_zip(archive, entries);
  return index_archives({archive});
}

// A structure set with all the optional placement fields filled in. It should become a rule with
// spacing 34, separation 8, salt 1234 and frequency 0.25; the weight and the exclusion zone have
// no place in that rule.
constexpr const char* kTowers = R"({"structures":[{"structure":"mymod:tower","weight":1}],
  "placement":{"type":"minecraft:random_spread","spacing":34,"separation":8,"salt":1234,"frequency":0.25,
  "frequency_reduction_method":"legacy_type_2","spread_type":"triangular","exclusion_zone":{}}})";

// Adds a directory entry and an entry encrypted with a password we never
// give: the reader cannot open it.
void add_directory_and_encrypted_entry(const fs::path& path) {
  // Opened without the create flag, so the archive must already have been written. The function
  // returns void because the fatal assertions of GoogleTest return from it without a value.
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &code);
  ASSERT_NE(archive, nullptr);
  ASSERT_GE(zip_dir_add(archive, "data/mymod/worldgen/biome/", ZIP_FL_ENC_UTF_8), 0);
  // With 0 as its last argument zip_source_buffer neither copies nor frees the bytes, so the text
  // must stay alive until zip_close writes them.
  static const std::string secret = R"({"effects":{"grass_color":1}})";
  zip_int64_t index = zip_file_add(archive, "data/mymod/worldgen/biome/secret.json",
                                   zip_source_buffer(archive, secret.data(), secret.size(), 0), 0);
  ASSERT_GE(index, 0);
  // The entry keeps a readable name but cannot be opened without the password. Its grass colour of
  // 1 would show up in the expectations if it were read after all.
  ASSERT_EQ(zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "password"), 0);
  ASSERT_EQ(zip_close(archive), 0);
}

// The demonstration archive set: names with backslashes, a directory entry,
// an upper-case extension, effects and both colour-table forms, valid and
// invalid structure sets, an unopenable entry, entries that do not read or
// parse, a missing archive and a corrupt one.
TEST(ArchiveWorldgenIndex, DemonstrationGivesTheSetsColoursRulesAndFourWarnings) {
  vrl::testing::TempDir temp;
  const fs::path jar = temp.path() / "a.jar";
  // The numbers sit on both sides of the limits. In lake, 16777216 is one above 0xffffff and -1 is
  // below zero, so just its water colour counts. In the colour table y has a channel of 256 and x
  // is a text, so neither gives a colour.
  write_zip(
      jar,
      {
          {"data\\mymod\\dimension\\sky.json", "{}"},
          {"data/mymod/worldgen/biome/Foo.JSON", "not json at all"},
          {"data/mymod/worldgen/biome/meadow.json", R"({"effects":{"grass_color":255,"water_color":16}})"},
          {"data/mymod/worldgen/biome/lake.json",
           R"({"effects":{"grass_color":16777216,"foliage_color":-1,"water_color":16}})"},
          {"data/mymod/worldgen/biome_colors.json",
           R"({"mymod:meadow":{"r":255,"g":0,"b":0},"mymod:x":"#ff0000","mymod:y":{"r":256,"g":0,"b":0},"mymod:z":255})"},
          {"data/mymod/worldgen/structure_set/towers.json", kTowers},
          {"data/mymod/worldgen/structure_set/rings.json",
           R"({"structures":["mymod:ring"],"placement":{"type":"minecraft:concentric_rings","distance":32,"spread":3,"count":128}})"},
          {"data/mymod/worldgen/noise/readme.txt", "words"},
          {"data/other/worldgen/noise_settings/x.json", "{}"},
          {"data/mymod/worldgen/template_pool/village/plains/houses.json", "{}"},
          // Never decompressed: neither their bytes nor their syntax matter.
          {"data/mymod/worldgen/density_function/broken.json", "{\xff not json"},
          {"data/mymod/worldgen/noise/broken.json", "[[["},
          {"data/mymod/worldgen/structure_set/broken.json", "{not json"},
          {"data/mymod/worldgen/biome/latin1.json", "{\"effects\":{\"n\":\"\xe9\"}}"},
      });
  // Must follow write_zip, as it adds to the finished jar.
  add_directory_and_encrypted_entry(jar);
  const fs::path corrupt = temp.path() / "c.jar";
  vrl::testing::write_text(corrupt, "PK\x03\x04 this is no archive");
  const fs::path missing = temp.path() / "b-missing.jar";

  // The missing archive stands between the two others, so a warning about the corrupt one proves
  // that the scan went on past a failed open.
  Indexed out = index_archives({jar, missing, corrupt});

  const std::string shown = jar.string();
  // Warnings come in scan order: the two entries of the jar as stored, then the missing and the
  // corrupt archive. Parser and archive messages are obtained by repeating the failure, so a
  // change in their wording does not break the test. The broken noise and density function files
  // give none, as their names alone are used.
  EXPECT_EQ(out.warnings,
            (std::vector<std::string>{
                "Could not parse worldgen JSON data/mymod/worldgen/structure_set/broken.json from " + shown + ": " +
                    wg::parse_json_resource("{not json").error(),
                "Could not read worldgen JSON data/mymod/worldgen/biome/latin1.json from " + shown +
                    ": stream did not contain valid UTF-8",
                "Could not open archive " + missing.string() + ": No such file or directory",
                "Could not inspect archive " + corrupt.string() + ": " + ZipArchive::open_file(corrupt).error().message,
            }));
  const ArchiveWorldgenIndex& p = out.profile;
  // The namespace "other" is absent because noise_settings is not an indexed folder.
  EXPECT_EQ(p.namespaces, (Ids{"mymod"}));
  EXPECT_EQ(p.dimensions, (Ids{"mymod:sky"}));
  // latin1 is listed although its content could not be read: the id comes from the name. Foo.JSON
  // is left out for its upper-case extension, and secret because it cannot be opened.
  EXPECT_EQ(p.biomes, (Ids{"mymod:lake", "mymod:latin1", "mymod:meadow"}));
  EXPECT_EQ(p.structure_sets, (Ids{"mymod:broken", "mymod:rings", "mymod:towers"}));
  EXPECT_EQ(p.template_pools, (Ids{"mymod:village/plains/houses"}));
  EXPECT_EQ(p.noises, (Ids{"mymod:broken"}));
  EXPECT_EQ(p.density_functions, (Ids{"mymod:broken"}));
  // The tower and the ring are named inside structure sets, but a structure is listed only for a
  // file of its own.
  EXPECT_EQ(p.structures, (Ids{}));

  // The numbers are 0xRRGGBB: 255 is #0000ff and 16 is #000010. The refused grass value of lake
  // leaves no entry at all, not black.
  EXPECT_EQ(out.colors.grass, (ColorMap{{"mymod:meadow", "#0000ff"}}));
  EXPECT_EQ(out.colors.foliage, (ColorMap{}));
  EXPECT_EQ(out.colors.water, (ColorMap{{"mymod:lake", "#000010"}, {"mymod:meadow", "#000010"}}));
  // The colour table beats the surface colour of the archive's own biome.
  EXPECT_EQ(out.colors.surface,
            (ColorMap{{"mymod:lake", "#000010"}, {"mymod:meadow", "#ff0000"}, {"mymod:z", "#0000ff"}}));

  // Of the three structure sets one gives a rule: rings uses another placement type and broken
  // does not parse. The source is the file name of the jar without its folder.
  ASSERT_EQ(p.placement_rules.size(), 1u);
  EXPECT_EQ(p.placement_rules.at("mymod:towers"),
            (NativeStructurePlacementRule{
                "mymod:towers", {"mymod:tower"}, 34, 8, 1234, "triangular", 0.25, "legacy_type_2", "a.jar"}));
  // The last call indexed the corrupt archive: its own index is empty.
  EXPECT_TRUE(out.own.namespaces.empty());
}

// An entry above the reader's cap and JSON deeper than the reader's limit
// are warnings; the entries after them are still indexed.
TEST(ArchiveWorldgenIndex, OversizedAndTooDeepEntriesAreWarningsAndTheScanGoesOn) {
  vrl::testing::TempDir temp;
  const fs::path jar = temp.path() / "bomb.jar";
  // One byte over the cap, yet valid JSON: an object with nothing but blanks between its braces.
  // The size is thus the sole ground for refusing it.
  std::string huge(kMaxZipEntryBytes + 1, ' ');
  huge.front() = '{';
  huge.back() = '}';
  // Balanced brackets nested one level deeper than the limit, so the depth is at fault and not the
  // syntax.
  std::string deep = std::string(wg::kMaxResourceDepth + 1, '[') + std::string(wg::kMaxResourceDepth + 1, ']');
  {
    // Written at the fastest level: 64 MB of blanks take long at the best.
    int code = 0;
    zip_t* archive = zip_open(jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    const std::string after = R"({"effects":{"grass_color":1}})";
    // The good entry comes last to show that both failures before it are survived. The list holds
    // pointers so that the huge text is not copied, and the texts they lead to must live until
    // zip_close.
    for (const auto& [name, content] :
         std::vector<std::pair<std::string, const std::string*>>{{"data/big/worldgen/biome/huge.json", &huge},
                                                                 {"data/big/worldgen/structure_set/deep.json", &deep},
                                                                 {"data/big/worldgen/biome/after.json", &after}}) {
      zip_int64_t index =
          zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content->data(), content->size(), 0), 0);
      ASSERT_GE(index, 0);
      zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 1);
    }
    ASSERT_EQ(zip_close(archive), 0);
  }
  Indexed out = index_archives({jar});
  // Each rfind with position 0 tests for a prefix, which leaves the cause at the end of the
  // message open.
  ASSERT_EQ(out.warnings.size(), 2u);
  EXPECT_EQ(out.warnings[0].rfind(
                "Could not read worldgen JSON data/big/worldgen/biome/huge.json from " + jar.string() + ": ", 0),
            0u)
      << out.warnings[0];
  EXPECT_EQ(
      out.warnings[1].rfind(
          "Could not parse worldgen JSON data/big/worldgen/structure_set/deep.json from " + jar.string() + ": ", 0),
      0u)
      << out.warnings[1];
  EXPECT_EQ(out.colors.grass, (ColorMap{{"big:after", "#000001"}}));
  // The huge entry is still listed, since its id was taken from the name before its content was
  // refused.
  EXPECT_EQ(out.profile.biomes, (Ids{"big:after", "big:huge"}));
}

// Every id of an index as "<set> <id>", for compact expectations.
std::vector<std::string> flatten(const ArchiveWorldgenIndex& index) {
  // The sets are appended in a fixed order and each iterates in sorted order, so the result can be
  // compared as a plain list. Colours and placement rules are not part of it.
  std::vector<std::string> out;
  auto add = [&](const char* set, const Ids& ids) {
    for (const auto& id : ids) out.push_back(std::string(set) + " " + id);
  };
  add("namespaces", index.namespaces);
  add("dimensions", index.dimensions);
  add("structures", index.structures);
  add("structure_sets", index.structure_sets);
  add("density_functions", index.density_functions);
  add("noises", index.noises);
  add("biomes", index.biomes);
  add("template_pools", index.template_pools);
  return out;
}

// Entries whose ids would leave their folder are refused, as the stack
// builder refuses them: a warning each, nothing listed, nothing read.
TEST(ArchiveWorldgenIndex, IdsWithDotDotOrEmptyPiecesAreRefused) {
  // The id is what the warning must quote: the namespace, a colon, and the path below the resource
  // folder without ".json". For noise/a/../../x.json in namespace m that is "m:a/../../x". The
  // last case has the dots in the namespace itself.
  struct Case {
    std::string entry;
    std::string id;
  } cases[] = {
      {"data/ns/worldgen/structure/../../../../../../etc/x.json", "ns:../../../../../../etc/x"},
      {"data/m/worldgen/noise/a/../../x.json", "m:a/../../x"},
      {"data/m/worldgen/biome/../x.json", "m:../x"},
      {"data/m/worldgen/structure_set//x.json", "m:/x"},
      {"data/m/dimension/a//x.json", "m:a//x"},
      {"data/../worldgen/template_pool/x.json", "..:x"},
  };
  vrl::testing::TempDir temp;
  for (const auto& c : cases) {
    const fs::path zip = temp.path() / "p.zip";
    // The second entry is a good one, placed after the refused one. It shows that the scan
    // continues, and it is the only source of the namespace m in the result.
    Indexed out =
        index_entries(zip, {{c.entry, R"({"effects":{"grass_color":1}})"}, {"data/m/worldgen/noise/a/b.json", "{}"}});
    EXPECT_EQ(out.warnings, (std::vector<std::string>{"Could not read worldgen JSON " + c.entry + " from " +
                                                      zip.string() + ": invalid resource id " + c.id}))
        << c.entry;
    EXPECT_EQ(flatten(out.profile), (std::vector<std::string>{"namespaces m", "noises m:a/b"})) << c.entry;
    // For the biome case this proves that the content was not used: reading it would have given a
    // grass colour.
    EXPECT_TRUE(out.colors.grass.empty()) << c.entry;
  }
}

// A small archive of many dense biome entries: the summary's reads are
// charged to the profile's one budget, and stop when it is spent.
TEST(ArchiveWorldgenIndex, TheScanStopsWhenTheProfilesInflationBudgetIsSpent) {
  vrl::testing::TempDir temp;
  std::string biome = R"({"effects":{"grass_color":1})";
  // Pads the object to exactly 16 MiB: the blanks fill all but the last byte, which is the closing
  // brace. Blanks compress extremely well, which keeps the archive small.
  biome += std::string(16 * 1024 * 1024 - biome.size() - 1, ' ') + "}";
  vrl::testing::HandEntry dense = vrl::testing::deflated_entry(temp.path() / "one.zip", biome);
  // Together the entries inflate to 1600 MiB. The shared budget must stay below that, or the scan
  // would finish without running into it.
  constexpr int kEntries = 100;
  std::vector<vrl::testing::HandEntry> entries;
  for (int i = 0; i < kEntries; ++i) {
    // The biome is compressed once and its packed form copied under each name, which avoids
    // deflating the same 16 MiB a hundred times.
    vrl::testing::HandEntry entry = dense;
    // Starting at 100 gives names of equal length, from b100 to b199, so no two entries share an
    // id.
    entry.name = "data/m/worldgen/biome/b" + std::to_string(100 + i) + ".json";
    entries.push_back(entry);
  }
  const fs::path jar = temp.path() / "dense.jar";
  vrl::testing::write_text(jar, vrl::testing::hand_zip(entries));
  // With 100 entries this demands that the whole jar be smaller than one inflated entry, so a
  // limit on the archive's file size could not explain the stop.
  ASSERT_LT(fs::file_size(jar) * 100, std::uint64_t{kEntries} * biome.size()) << "the archive is small";

  Indexed out = index_archives({jar});
  // Each biome read gives one colour: the reads stopped once the budget
  // could pay for no further entry.
  const std::uint64_t paid = kMaxProfileInflatedBytes / biome.size();
  // The division rounds down: what is left of the budget after the last whole entry cannot pay for
  // another.
  EXPECT_EQ(out.colors.grass.size(), paid);
  // There is one warning for the archive as a whole, not one for each entry left unread.
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"Could not inspect archive " + jar.string() +
                                                    ": the profile's archives exceed their shared budget of " +
                                                    std::to_string(kMaxProfileInflatedBytes) + " inflated bytes"}));
  // The entry that found the budget spent is listed by its name; none after it.
  EXPECT_EQ(out.profile.biomes.size(), paid + 1);
}

// The content is "{}" throughout, so whatever is listed comes from the entry name. A namespace
// counts once the entry lies inside an indexed folder, even when the file itself is skipped:
// noise/readme.txt and biome/.json give the namespace alone, while noise_settings gives nothing.
// Backslashes are treated as slashes, and subfolders stay in the id.
TEST(ArchiveWorldgenIndex, CatalogueByNameAlone) {
  struct Case {
    const char* entry;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"data/minecraft/worldgen/template_pool/village/plains/houses.json",
       {"namespaces minecraft", "template_pools minecraft:village/plains/houses"}},
      {"data/mymod/worldgen/noise/readme.txt", {"namespaces mymod"}},
      {"data/mymod/worldgen/noise_settings/x.json", {}},
      {"data/mymod/worldgen/configured_feature/x.json", {}},
      {"data\\mymod\\dimension\\sky.json", {"namespaces mymod", "dimensions mymod:sky"}},
      {"data/mymod/dimension/deep/sky.json", {"namespaces mymod", "dimensions mymod:deep/sky"}},
      {"data/mymod/worldgen/biome/Foo.JSON", {"namespaces mymod"}},
      {"data/mymod/worldgen/biome/.json", {"namespaces mymod"}},
      {"data/mymod/worldgen/structure/a/b.json", {"namespaces mymod", "structures mymod:a/b"}},
      {"data/mymod/worldgen/density_function/x.json", {"namespaces mymod", "density_functions mymod:x"}},
      {"data/mymod/worldgen/noise/x.json", {"namespaces mymod", "noises mymod:x"}},
      {"data/mymod/worldgen/structure_set/x.json", {"namespaces mymod", "structure_sets mymod:x"}},
      {"data//worldgen/biome/x.json", {}},
      {"data/mymod/dimension.json", {}},
      {"data/mymod/worldgen/biome", {}},
      {"assets/mymod/worldgen/biome/x.json", {}},
  };
  vrl::testing::TempDir temp;
  for (const auto& test : cases) {
    // With a single archive the archive's own index and the profile's index must agree, so both
    // are compared with the same list.
    Indexed out = index_entries(temp.path() / "one.zip", {{test.entry, "{}"}});
    EXPECT_EQ(flatten(out.own), test.expected) << test.entry;
    EXPECT_EQ(flatten(out.profile), test.expected) << test.entry;
    // Files passed over for their name or folder are passed over silently, and an empty object in
    // a biome or structure set is no problem either.
    EXPECT_TRUE(out.warnings.empty()) << test.entry;
  }
}

// Each case changes one aspect of a valid set. A fault in the structures, the type, the spacing or
// the separation means no rule, while an unusable salt, frequency or reduction method falls back
// to its default. The spread type does both: a number there counts as absent, but an unknown text
// rejects the rule.
TEST(ArchiveWorldgenIndex, StructureSetToPlacementRule) {
  const json::Json base = json::Json::parse(
      R"({"structures":["mymod:tower"],"placement":{"type":"minecraft:random_spread","spacing":34,"separation":8}})");
  // Fixes the parts that are equal in all cases: the id follows from the entry name set.json in
  // namespace mymod, and the source from the archive name one.jar.
  auto rule = [](std::vector<std::string> structures, std::int64_t spacing, std::int64_t separation, std::int64_t salt,
                 std::string spread, std::optional<double> frequency, std::optional<std::string> method) {
    return NativeStructurePlacementRule{"mymod:set", std::move(structures), spacing,   separation,
                                        salt,        std::move(spread),     frequency, std::move(method),
                                        "one.jar"};
  };
  // The rule of the unchanged base. It also shows the defaults: salt 0, linear spread, and neither
  // frequency nor method.
  const auto standard = rule({"mymod:tower"}, 34, 8, 0, "linear", std::nullopt, std::nullopt);
  struct Case {
    const char* name;
    std::function<void(json::Json&)> change;
    std::optional<NativeStructurePlacementRule> expected;
  };
  const std::vector<Case> cases = {
      {"plain random spread", [](json::Json&) {}, standard},
      {"type without namespace", [](json::Json& s) { s["placement"]["type"] = "random_spread"; }, standard},
      {"type in another namespace", [](json::Json& s) { s["placement"]["type"] = "othermod:random_spread"; }, standard},
      {"concentric rings", [](json::Json& s) { s["placement"]["type"] = "minecraft:concentric_rings"; }, std::nullopt},
      {"no placement", [](json::Json& s) { s.erase("placement"); }, std::nullopt},
      {"structures not an array", [](json::Json& s) { s["structures"] = "mymod:tower"; }, std::nullopt},
      {"spacing equal to separation", [](json::Json& s) { s["placement"]["separation"] = 34; }, std::nullopt},
      {"spacing as float", [](json::Json& s) { s["placement"]["spacing"] = 34.0; }, std::nullopt},
      {"spacing 2^63", [](json::Json& s) { s["placement"]["spacing"] = 9223372036854775808ull; }, std::nullopt},
      {"separation -1", [](json::Json& s) { s["placement"]["separation"] = -1; }, std::nullopt},
      {"spacing 0",
       [](json::Json& s) {
         // Both values are set, since a separation left at 8 would exceed the spacing and hide
         // what is tested here.
         s["placement"]["spacing"] = 0;
         s["placement"]["separation"] = 0;
       },
       std::nullopt},
      {"spacing 1 separation 0",
       [](json::Json& s) {
         // The smallest pair accepted: the spacing must be positive and greater than the
         // separation, and a separation of 0 is allowed.
         s["placement"]["spacing"] = 1;
         s["placement"]["separation"] = 0;
       },
       rule({"mymod:tower"}, 1, 0, 0, "linear", std::nullopt, std::nullopt)},
      {"spread_type triangular", [](json::Json& s) { s["placement"]["spread_type"] = "triangular"; },
       rule({"mymod:tower"}, 34, 8, 0, "triangular", std::nullopt, std::nullopt)},
      {"spread_type not a text", [](json::Json& s) { s["placement"]["spread_type"] = 3; }, standard},
      {"spread_type minecraft:linear", [](json::Json& s) { s["placement"]["spread_type"] = "minecraft:linear"; },
       std::nullopt},
      {"salt 3.5", [](json::Json& s) { s["placement"]["salt"] = 3.5; }, standard},
      {"salt -7", [](json::Json& s) { s["placement"]["salt"] = -7; },
       rule({"mymod:tower"}, 34, 8, -7, "linear", std::nullopt, std::nullopt)},
      {"frequency integer 1", [](json::Json& s) { s["placement"]["frequency"] = 1; },
       rule({"mymod:tower"}, 34, 8, 0, "linear", 1.0, std::nullopt)},
      {"frequency as text", [](json::Json& s) { s["placement"]["frequency"] = "0.5"; }, standard},
      {"method legacy_type_3", [](json::Json& s) { s["placement"]["frequency_reduction_method"] = "legacy_type_3"; },
       rule({"mymod:tower"}, 34, 8, 0, "linear", std::nullopt, "legacy_type_3")},
      {"method Legacy_Type_1", [](json::Json& s) { s["placement"]["frequency_reduction_method"] = "Legacy_Type_1"; },
       standard},
      {"method with namespace",
       [](json::Json& s) { s["placement"]["frequency_reduction_method"] = "minecraft:default"; }, standard},
      {"structures sorted, repeats dropped",
       [](json::Json& s) {
         // Ids may be given as objects or as bare texts. b:x comes in both forms and is kept once,
         // the 7 and the object without "structure" are skipped, and the rest is sorted, giving
         // a:y, b:x.
         s["structures"] = json::Json::parse(R"([{"structure":"b:x"},{"structure":"a:y"},"b:x",7,{"weight":1}])");
       },
       rule({"a:y", "b:x"}, 34, 8, 0, "linear", std::nullopt, std::nullopt)},
      {"structures of numbers",
       [](json::Json& s) {
         // Unlike the mixed list above, nothing usable is left here, and a set without structures
         // gives no rule.
         s["structures"] = json::Json::array({1, 2});
       },
       std::nullopt},
      {"structures empty", [](json::Json& s) { s["structures"] = json::Json::array(); }, std::nullopt},
  };
  vrl::testing::TempDir temp;
  for (const auto& test : cases) {
    // A fresh copy for each case, so that no change carries over into the next.
    json::Json set = base;
    test.change(set);
    Indexed out = index_entries(temp.path() / "one.jar", {{"data/mymod/worldgen/structure_set/set.json", set.dump()}});
    // Holds for the rejected sets as well: a readable set that does not fit a random-spread rule
    // is left out without a warning.
    EXPECT_TRUE(out.warnings.empty()) << test.name;
    if (test.expected) {
      // Fatal, because at() on the next line would throw if the rule were absent.
      ASSERT_EQ(out.own.placement_rules.count("mymod:set"), 1u) << test.name;
      EXPECT_EQ(out.own.placement_rules.at("mymod:set"), *test.expected) << test.name;
    } else {
      EXPECT_TRUE(out.own.placement_rules.empty()) << test.name;
    }
  }
}

// The surface colour is taken from the modes present: grass goes before water (255 over 16), and
// so does foliage (16777215 over 16). The accepted numbers are whole ones from 0 to 16777215;
// 16777216, -1, 255.0 and a text give no colour in any mode. Effects that are not an object are
// ignored.
TEST(ArchiveWorldgenIndex, BiomeEffectsToColourModes) {
  struct Case {
    const char* effects;
    std::optional<std::string> surface, grass, foliage, water;
  };
  const std::vector<Case> cases = {
      {R"({"grass_color":255,"water_color":16})", "#0000ff", "#0000ff", std::nullopt, "#000010"},
      {R"({"water_color":16})", "#000010", std::nullopt, std::nullopt, "#000010"},
      {R"({"foliage_color":16777215,"water_color":16})", "#ffffff", std::nullopt, "#ffffff", "#000010"},
      {R"({"grass_color":16777216})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {R"({"grass_color":-1})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {R"({"grass_color":255.0})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {R"({"grass_color":"#00ff00"})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {R"([1])", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  vrl::testing::TempDir temp;
  for (const auto& test : cases) {
    Indexed out = index_entries(temp.path() / "one.zip",
                                {{"data/m/worldgen/biome/b.json", std::string(R"({"effects":)") + test.effects + "}"}});
    // Turns a missing biome into nullopt, so that no colour and a wrong colour can be told apart
    // in the comparison.
    auto color = [](const ColorMap& map) -> std::optional<std::string> {
      auto found = map.find("m:b");
      return found == map.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    EXPECT_EQ(color(out.colors.surface), test.surface) << test.effects;
    EXPECT_EQ(color(out.colors.grass), test.grass) << test.effects;
    EXPECT_EQ(color(out.colors.foliage), test.foliage) << test.effects;
    EXPECT_EQ(color(out.colors.water), test.water) << test.effects;
  }
}

// A table value is either a whole number up to 0xffffff or an object with whole channels from 0 to
// 255: r 1, g 2, b 3 becomes #010203, and the extra "a" is ignored. Zero is a real colour, black,
// and not a sign of absence. A missing channel or a fractional number rejects the value.
TEST(ArchiveWorldgenIndex, ColourTableMembers) {
  struct Case {
    const char* value;
    std::optional<std::string> color;
  };
  const std::vector<Case> cases = {
      {"255", "#0000ff"},
      {"0", "#000000"},
      {R"({"r":255,"g":0,"b":0})", "#ff0000"},
      {R"({"r":1,"g":2,"b":3,"a":4})", "#010203"},
      {R"({"r":256,"g":0,"b":0})", std::nullopt},
      {R"({"r":255,"g":0})", std::nullopt},
      {R"({"r":1.0,"g":0,"b":0})", std::nullopt},
      {R"("#ff0000")", std::nullopt},
      {"-1", std::nullopt},
      {"16777216", std::nullopt},
      {"12.5", std::nullopt},
  };
  vrl::testing::TempDir temp;
  for (const auto& test : cases) {
    Indexed out = index_entries(temp.path() / "one.zip",
                                {{"data/m/worldgen/biome_colors.json", std::string(R"({"m:b":)") + test.value + "}"}});
    auto found = out.colors.surface.find("m:b");
    std::optional<std::string> color =
        found == out.colors.surface.end() ? std::nullopt : std::optional<std::string>(found->second);
    EXPECT_EQ(color, test.color) << test.value;
    // A colour table fills the surface colours and leaves the grass colours alone.
    EXPECT_TRUE(out.colors.grass.empty()) << test.value;
  }
}

// Both archives define the biome m:b, the set m:s and the structure m:one, so each kind of result
// shows what happens on a clash.
TEST(ArchiveWorldgenIndex, TheArchiveIndexedLaterWins) {
  vrl::testing::TempDir temp;
  const fs::path first = temp.path() / "first.jar";
  const fs::path second = temp.path() / "second.zip";
  write_zip(first, {
                       {"data/m/worldgen/biome_colors.json", R"({"m:b":1})"},
                       {"data/m/worldgen/structure_set/s.json",
                        R"({"structures":["m:one"],"placement":{"type":"random_spread","spacing":10,"separation":2}})"},
                       {"data/m/worldgen/structure/one.json", "{}"},
                   });
  write_zip(second,
            {
                {"data/m/worldgen/biome/b.json", R"({"effects":{"grass_color":2}})"},
                {"data/m/worldgen/structure_set/s.json",
                 R"({"structures":["m:two"],"placement":{"type":"random_spread","spacing":20,"separation":4}})"},
                {"data/m/worldgen/structure/one.json", "{}"},
            });
  Indexed out = index_archives({first, second});
  // The first archive sets #000001 through its colour table, the second #000002 through a biome
  // effect. A table wins over effects inside one archive, but not over an archive scanned later.
  EXPECT_EQ(out.colors.surface, (ColorMap{{"m:b", "#000002"}}));
  ASSERT_EQ(out.profile.placement_rules.size(), 1u);
  // The rule is replaced as a whole, so source and structures both come from the second archive
  // and m:one is not merged in.
  EXPECT_EQ(out.profile.placement_rules.at("m:s").source, "second.zip");
  EXPECT_EQ(out.profile.placement_rules.at("m:s").structures, (std::vector<std::string>{"m:two"}));
  // A set of ids holds the structure once though both archives define it; m:two is merely named by
  // a rule and has no file.
  EXPECT_EQ(out.profile.structures, (Ids{"m:one"}));
  // The second archive's own index holds only what it defines.
  EXPECT_EQ(out.own.biomes, (Ids{"m:b"}));
}

// The four known names come back unchanged. The match is exact: other letter case, a namespace
// prefix, an unknown number and an empty text all give nullopt, and so does an absent value, which
// lets the caller pass on an optional field without testing it first.
TEST(ArchiveWorldgenIndex, FrequencyReductionMethods) {
  for (const char* known : {"default", "legacy_type_1", "legacy_type_2", "legacy_type_3"}) {
    EXPECT_EQ(is_frequency_reduction_method(std::string_view(known)), std::optional<std::string>(known));
  }
  for (const char* other : {"Default", "minecraft:default", "legacy_type_4", ""}) {
    EXPECT_EQ(is_frequency_reduction_method(std::string_view(other)), std::nullopt) << other;
  }
  EXPECT_EQ(is_frequency_reduction_method(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vrl::profiles
