/*
 * Exercises the reading of worldgen JSON from mod jars and datapack zips into one shared
 * SourceResourceSet. Each call adds an archive's resources to the set, so the order of calls
 * decides which value wins. Problems do not end the scan: they are appended to the set's warnings,
 * and values read earlier stay. The archives are built on the spot, some with hand-made structures
 * that overlap entries or expand to far more than their size on disk. The last test covers
 * choosing sources and looking up the first available id.
 */
#include "worldgen_core/sources/source_resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "platform/zip_archive.h"

namespace vrl::wg {
namespace {

using vrl::testing::deflated_entry;
using vrl::testing::hand_zip;
using vrl::testing::HandEntry;
using vrl::testing::write_text;
using vrl::testing::write_zip;
namespace fs = std::filesystem;
using vrl::testing::TempDir;

TEST(ReadSelectedSourceResources, LaterSourceReplacesValueAndOrigin) {
  TempDir dir;
  write_zip(dir.path() / "a.jar", {{"data/mymod/worldgen/noise/ridge.json", R"({"firstOctave":-7,"amplitudes":[1.0]})"},
                                   {"data/mymod/worldgen/noise/only_a.json", R"({"firstOctave":1,"amplitudes":[]})"}});
  write_zip(dir.path() / "b.zip",
            {{"data/mymod/worldgen/noise/ridge.json", R"({"firstOctave":-3,"amplitudes":[2.0]})"}});
  SourceResourceSet set;
  // The same set goes through both calls, and the one made later has precedence.
  read_selected_source_resources(dir.path() / "a.jar", "mod_jar:mods/a.jar", set);
  read_selected_source_resources(dir.path() / "b.zip", "datapack_zip:datapacks/b.zip", set);
  EXPECT_TRUE(set.warnings.empty());
  // Value and origin move together: after the second archive both belong to b.zip, so the origin
  // names the archive that really supplied the value.
  EXPECT_EQ(set.noises.at("mymod:ridge").at("firstOctave"), -3);
  EXPECT_EQ(set.noise_origins.at("mymod:ridge"), "datapack_zip:datapacks/b.zip");
  // Replacement works by id, not by archive, so a resource that only the first source has keeps
  // its origin.
  EXPECT_EQ(set.noise_origins.at("mymod:only_a"), "mod_jar:mods/a.jar");
}

TEST(ReadSelectedSourceResources, SortsEntriesIntoTheirKinds) {
  TempDir dir;
  // A dimension sits directly below its namespace, the other kinds below worldgen. The biome, the
  // text file and pack.mcmeta hold broken JSON on purpose: a warning about any of them would show
  // that an entry outside the wanted kinds was parsed.
  write_zip(dir.path() / "p.zip", {{"data/", ""},
                                   {"data/minecraft/dimension/overworld.json", R"({"type":"minecraft:overworld"})"},
                                   {"data/mymod/worldgen/density_function/caves/entrances.json", "1.5"},
                                   {"data/mymod/worldgen/noise_settings/main.json", "{}"},
                                   {"data\\mymod\\worldgen\\noise\\a.json", R"({"firstOctave":1})"},
                                   {"data/mymod/worldgen/noise/a.json", R"({"firstOctave":2})"},
                                   {"data/mymod/worldgen/biome/plains.json", "not json at all"},
                                   {"data/mymod/worldgen/noise/readme.txt", "not json"},
                                   {"pack.mcmeta", "{"}});
  SourceResourceSet set;
  read_selected_source_resources(dir.path() / "p.zip", "datapack_zip:p.zip", set);
  // The message after the check is evaluated just on failure, when there is at least one warning,
  // so front() is not called on an empty list.
  EXPECT_TRUE(set.warnings.empty()) << set.warnings.front();
  EXPECT_TRUE(set.dimensions.contains("minecraft:overworld"));
  // Folders below the kind stay in the id, giving caves/entrances, and a bare number is accepted
  // as a density function.
  EXPECT_EQ(set.density_functions.at("mymod:caves/entrances"), 1.5);
  EXPECT_TRUE(set.noise_settings.contains("mymod:main"));
  // Both names give mymod:a; the later entry of the central directory wins.
  EXPECT_EQ(set.noises.at("mymod:a").at("firstOctave"), 2);
  EXPECT_EQ(set.density_function_origins.at("mymod:caves/entrances"), "datapack_zip:p.zip");
}

TEST(ReadSelectedSourceResources, ProblemsBecomeWarningsAndKeepEarlierValues) {
  TempDir dir;
  write_zip(dir.path() / "good.zip", {{"data/m/worldgen/noise/n.json", R"({"firstOctave":5})"}});
  // Strict parsing rejects block comments. The entry has the same id as the one in good.zip, so a
  // failure that cleared or replaced the value would show.
  write_zip(dir.path() / "bad_entry.zip", {{"data/m/worldgen/noise/n.json", "{/* block */}"}});
  write_text(dir.path() / "not_a_zip.jar", "plain text, not an archive");
  SourceResourceSet set;
  read_selected_source_resources(dir.path() / "good.zip", "datapack_zip:good.zip", set);
  read_selected_source_resources(dir.path() / "bad_entry.zip", "datapack_zip:bad_entry.zip", set);
  read_selected_source_resources(dir.path() / "not_a_zip.jar", "mod_jar:not_a_zip.jar", set);
  read_selected_source_resources(dir.path() / "missing.jar", "mod_jar:missing.jar", set);
  read_selected_source_resources(dir.path(), "mod_jar:folder", set);
  // Opening a pipe for reading normally waits until a writer appears, and none ever does here, so
  // an ordinary open would hang the test.
  ASSERT_EQ(mkfifo((dir.path() / "pipe.jar").c_str(), 0600), 0);
  read_selected_source_resources(dir.path() / "pipe.jar", "mod_jar:pipe.jar", set);  // must not block

  // Five of the six sources fail with one warning each, in call order, which the indexes below
  // rely on.
  ASSERT_EQ(set.warnings.size(), 5u);
  // The checks compare prefixes, as the rest of each message depends on the parser, the archive
  // reader or the system. Warnings about an entry name the source key; those about a whole archive
  // name the file path.
  EXPECT_TRUE(set.warnings[0].starts_with(
      "Could not parse JSON resource data/m/worldgen/noise/n.json from datapack_zip:bad_entry.zip: "))
      << set.warnings[0];
  EXPECT_TRUE(set.warnings[1].starts_with("Could not inspect selected preview source " +
                                          (dir.path() / "not_a_zip.jar").string() + ": "))
      << set.warnings[1];
  EXPECT_TRUE(set.warnings[2].starts_with("Could not open selected preview source " +
                                          (dir.path() / "missing.jar").string() + ": "))
      << set.warnings[2];
  // The folder and the pipe are turned away at the opening stage, like the missing file, while the
  // text file opens and fails later, on inspection.
  EXPECT_TRUE(set.warnings[3].starts_with("Could not open selected preview source ")) << set.warnings[3];
  EXPECT_TRUE(set.warnings[4].starts_with("Could not open selected preview source ")) << set.warnings[4];
  // The failed parse of the same id left both the value and its origin from good.zip in place.
  EXPECT_EQ(set.noises.at("m:n").at("firstOctave"), 5);
  EXPECT_EQ(set.noise_origins.at("m:n"), "datapack_zip:good.zip");
}

TEST(ReadSelectedSourceResources, CorruptEntryGivesAReadWarning) {
  TempDir dir;
  const std::string content(4000, 'x');
  // The content is valid JSON until the byte is flipped, so the failure can come only from reading
  // the entry, not from parsing it.
  write_zip(dir.path() / "c.zip", {{"data/m/worldgen/noise/n.json", "[\"" + content + "\"]"}});
  // Flip one byte of the stored data: the CRC check (or inflate) must fail.
  std::string bytes = vrl::testing::read_file(dir.path() / "c.zip");
  // A ZIP local header has 30 fixed bytes followed by the name. This name has 28 characters, so
  // with no extra field the data starts at offset 58 and the changed byte is at 63.
  std::size_t data_start = 30 + std::string("data/m/worldgen/noise/n.json").size();
  // XOR with a nonzero value is certain to change the byte. The directory at the end of the
  // archive is untouched, so the archive still opens and the warning is about the entry.
  bytes[data_start + 5] ^= 0x55;
  write_text(dir.path() / "c.zip", bytes);
  SourceResourceSet set;
  read_selected_source_resources(dir.path() / "c.zip", "datapack_zip:c.zip", set);
  ASSERT_EQ(set.warnings.size(), 1u);
  EXPECT_TRUE(set.warnings[0].starts_with(
      "Could not read JSON resource data/m/worldgen/noise/n.json from datapack_zip:c.zip: "))
      << set.warnings[0];
  EXPECT_TRUE(set.noises.empty());
}

TEST(ReadSelectedSourceResources, OldCodePageNamesBecomeText) {
  TempDir dir;
  // 0x82 is "e" with an acute accent in the ZIP format's old code page.
  write_zip(dir.path() / "old.zip", {{"data/mymod/worldgen/noise/caf\x82.json", R"({"firstOctave":1})"}}, true);
  SourceResourceSet set;
  read_selected_source_resources(dir.path() / "old.zip", "datapack_zip:old.zip", set);
  EXPECT_TRUE(set.warnings.empty());
  // The accented letter is U+00E9, which is C3 A9 in UTF-8, so ids are UTF-8 even when the archive
  // stores its names in the old encoding.
  EXPECT_TRUE(set.noises.contains("mymod:caf\xC3\xA9"));
}

TEST(ReadSelectedSourceResources, AnArchiveOfOverlappingEntriesIsRefusedAndTheScanGoesOn) {
  TempDir dir;
  // 2,000 directory records over one deflated entry of 4 MiB.
  HandEntry shared = deflated_entry(dir.path() / "one.zip", "\"" + std::string(4 * 1024 * 1024, 'a') + "\"");
  std::vector<HandEntry> entries;
  for (int i = 0; i < 2000; ++i) {
    // The copy keeps the compressed bytes and sizes and changes just the name, so each of the
    // 2,000 ids is distinct.
    HandEntry e = shared;
    e.name = "data/m/worldgen/noise/n" + std::to_string(i) + ".json";
    entries.push_back(e);
  }
  // The zeros place all records on the same stored entry. Read one by one they would inflate to
  // about 2,000 x 4 MiB, or 7.8 GiB, from a small file.
  write_text(dir.path() / "bomb.zip", hand_zip(entries, std::vector<std::size_t>(2000, 0)));
  write_zip(dir.path() / "good.zip", {{"data/m/worldgen/noise/good.json", "{}"}});
  SourceResourceSet set;
  read_selected_source_resources(dir.path() / "bomb.zip", "datapack_zip:bomb.zip", set);
  // Read after the refused archive and into the same set, to show that one bad source does not
  // stop later ones.
  read_selected_source_resources(dir.path() / "good.zip", "datapack_zip:good.zip", set);
  ASSERT_EQ(set.warnings.size(), 1u);
  // The whole message is compared, including the first two entries found to overlap.
  EXPECT_EQ(set.warnings[0], "Could not inspect selected preview source " + (dir.path() / "bomb.zip").string() +
                                 ": entries data/m/worldgen/noise/n0.json and data/m/worldgen/noise/n1.json overlap");
  // No entry of the refused archive was kept, not even the first, which taken alone would be
  // readable.
  EXPECT_EQ(set.noises.size(), 1u);
  EXPECT_TRUE(set.noises.contains("m:good"));
}

// Ten small archives of entries of 4 MiB each from a few kilobytes, side by
// side (no overlap), read into one set: the set's one budget pays for what
// it can of the first archive, keeps what was read, and the rest of that
// archive and the nine after it are not read.
TEST(ReadSelectedSourceResources, TheArchivesOfOneSetShareOneBudgetOfInflatedBytes) {
  TempDir dir;
  // The two quotes count towards the size, so subtracting 2 makes the inflated entry exactly 4
  // MiB, or 4,194,304 bytes.
  HandEntry dense = deflated_entry(dir.path() / "one.zip", "\"" + std::string(4 * 1024 * 1024 - 2, 'a') + "\"");
  // Whole entries that fit in the budget, rounded down; a budget of 64 MiB, for example, would
  // give 16. Whatever is left over is too small for another entry.
  const std::uint64_t within_budget = kMaxProfileInflatedBytes / dense.inflated_size;
  SourceResourceSet set;
  std::vector<std::string> expected_warnings;
  for (int archive = 0; archive < 10; ++archive) {
    std::vector<HandEntry> entries;
    // Three entries more than fit, so the first archive already runs out by itself.
    for (std::uint64_t i = 0; i < within_budget + 3; ++i) {
      HandEntry e = dense;
      // The archive number in the name keeps ids distinct across archives. With repeated ids,
      // later reads would replace earlier ones and the final count would hide them.
      e.name = "data/m/worldgen/noise/p" + std::to_string(archive) + "_" + std::to_string(i) + ".json";
      entries.push_back(e);
    }
    const fs::path zip = dir.path() / ("dense-" + std::to_string(archive) + ".zip");
    write_text(zip, hand_zip(entries));
    // The set is the one thing carried from call to call; a fresh set for each archive would start
    // with an unused budget.
    read_selected_source_resources(zip, "datapack_zip:" + zip.filename().string(), set);
    // One warning is expected for each archive, the partly read first one included, and not one
    // for each entry left out.
    expected_warnings.push_back("Could not inspect selected preview source " + zip.string() +
                                ": the profile's archives exceed their shared budget of " +
                                std::to_string(kMaxProfileInflatedBytes) + " inflated bytes");
  }
  EXPECT_EQ(set.warnings, expected_warnings);
  // Exactly the entries that fit were stored, so the nine later archives added nothing.
  EXPECT_EQ(set.noises.size(), within_budget);
}

TEST(ReadSelectedSourceResources, AnEntryWhoseIdWouldLeaveItsFolderGivesAnInvalidIdWarning) {
  struct Case {
    // The id is the namespace, a colon and the path without .json. Parent steps and empty path
    // parts are refused, and so is a namespace of two dots. The second case is refused although it
    // mixes ordinary parts with parent steps, so a check of the first part alone would not do.
    std::string entry;
    std::string id;
  } cases[] = {
      {"data/m/worldgen/noise/../x.json", "m:../x"}, {"data/m/worldgen/noise/a/../../x.json", "m:a/../../x"},
      {"data/m/worldgen/noise//x.json", "m:/x"},     {"data/m/worldgen/noise/a//x.json", "m:a//x"},
      {"data/../worldgen/noise/x.json", "..:x"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The second entry is valid and follows the refused one, so the count of one below shows that
    // a bad id skips its entry and not the archive.
    write_zip(dir.path() / "p.zip", {{c.entry, "{}"}, {"data/m/worldgen/noise/a/b.json", "{}"}});
    SourceResourceSet set;
    read_selected_source_resources(dir.path() / "p.zip", "datapack_zip:p.zip", set);
    ASSERT_EQ(set.warnings.size(), 1u) << c.entry;
    EXPECT_EQ(set.warnings[0],
              "Could not read JSON resource " + c.entry + " from datapack_zip:p.zip: invalid resource id " + c.id);
    EXPECT_EQ(set.noises.size(), 1u) << c.entry;
    EXPECT_TRUE(set.noises.contains("m:a/b")) << c.entry;
  }
}

TEST(SourceSelection, FiltersAndFindsCandidates) {
  std::vector<SourceArchive> sources{{"mod_jar:mods/a.jar", "a"}, {"datapack_zip:datapacks/b.zip", "b"}};
  // An empty selection means no filter and returns all sources; a selection that matches nothing,
  // as in the next check, returns none.
  EXPECT_EQ(filter_selected_sources(sources, {}), sources);
  EXPECT_TRUE(filter_selected_sources(sources, {"mod_jar:mods/zzz.jar"}).empty());
  // A selected key without a source is ignored and does not spoil the match of the other key.
  EXPECT_EQ(filter_selected_sources(sources, {"datapack_zip:datapacks/b.zip", "nothing"}),
            std::vector<SourceArchive>{sources[1]});

  ResourceMap map{{"b", 1}, {"c", 2}};
  // The candidate list is in order of preference: a is absent from the map, so b is taken although
  // c is present too.
  EXPECT_EQ(first_candidate_in_map({"a", "b", "c"}, map), "b");
  EXPECT_EQ(first_candidate_in_map({"a"}, map), std::nullopt);
  EXPECT_EQ(first_candidate_in_map({"a"}, ResourceMap{}), std::nullopt);
}

}  // namespace
}  // namespace vrl::wg
