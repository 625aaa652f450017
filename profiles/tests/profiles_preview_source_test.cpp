/*
 * Checks how one archive becomes a preview source: scan_archive reads its entries and manifest,
 * then preview_source_from_scan adds the key, counts, version and file hash. Most tests go through
 * a helper that swaps in a hand-made index between those two steps, so the expected counts don't
 * depend on what the archive holds. The hostile-file test calls both steps itself, to see the
 * warnings of each in order. Files that cannot be hashed must still give a source, with a
 * placeholder fingerprint and a warning that names the cause.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/digest.h"
#include "platform/test_support/hostile_files.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "platform/zip_archive.h"
#include "profiles/archive_worldgen_index.h"
#include "profiles/preview_source.h"

namespace vrl::profiles {
namespace {

namespace fs = std::filesystem;
using vrl::testing::write_text;
using vrl::testing::write_zip;

// The source of an archive whose own index is `archive_index`, its manifest
// read by the one pass over its entries.
NativeSourceProfilePreviewSource source_of(const fs::path& base_folder, const fs::path& archive, std::string_view kind,
                                           ArchiveWorldgenIndex archive_index, std::vector<std::string>& warnings) {
  // The profile-wide results and the scan's own warnings are dropped here. The caller's `warnings`
  // therefore holds just what preview_source_from_scan reports, such as a failed hash, even when
  // the file was no readable ZIP.
  ArchiveWorldgenIndex profile_index;
  NativeBiomeColorModes colors;
  std::vector<std::string> scan_warnings;
  // A new budget per call, so archives read earlier in a test cannot use up what a later one
  // needs.
  ZipReadBudget budget = ZipReadBudget::for_profile();
  ArchiveScan scan = scan_archive(archive, budget, profile_index, colors, scan_warnings);
  // Must follow the scan, which would otherwise overwrite it. Only the index is replaced; the
  // manifest version that the scan read stays in place.
  scan.index = std::move(archive_index);
  return preview_source_from_scan(base_folder, archive, kind, std::move(scan), warnings);
}

// Takes the archive's own folder as the base and an empty index, as neither matters to the
// version.
std::string version_of(const fs::path& archive) {
  std::vector<std::string> warnings;
  return source_of(archive.parent_path(), archive, kModJarKind, {}, warnings).version;
}

// Pins which manifest lines give a version and when the file name without its extension is used in
// their place.
TEST(PreviewSource, VersionFromTheManifestElseTheFileStem) {
  struct Case {
    const char* file;
    std::optional<std::string> manifest;  // none: no manifest entry
    const char* version;
  };
  // A blank value is passed over and the search goes on, so the second row yields 2.0. The key is
  // case-sensitive, spaces and a lone \r are trimmed, and a value that is not valid UTF-8 counts
  // as none. ".jar" keeps its whole name because std::filesystem treats a leading dot as part of
  // the stem.
  const std::vector<Case> cases = {
      {"m.jar", "Manifest-Version: 1.0\r\nImplementation-Version: 1.4.2\r\n", "1.4.2"},
      {"m.jar", "Implementation-Version:   \nImplementation-Version: 2.0\n", "2.0"},
      {"m.jar", "Implementation-Version:\nX: y\n", "m"},
      {"m.jar", "implementation-version: 3\n", "m"},
      {"m.jar", "Implementation-Version: 7 \r", "7"},
      {"example-mod-2.0.jar", std::nullopt, "example-mod-2.0"},
      {"terrain.zip", std::nullopt, "terrain"},
      {".jar", std::nullopt, ".jar"},
      {"m.jar", std::string("Implementation-Version: \xff\n"), "m"},
  };
  vrl::testing::TempDir temp;
  for (const auto& test : cases) {
    // Several rows share the name m.jar, so the archive is written anew before it is read.
    const fs::path archive = temp.path() / test.file;
    // The plain entry keeps the archive from being empty in the rows without a manifest.
    vrl::testing::ZipEntries entries = {{"data/x.txt", "x"}};
    if (test.manifest) entries.push_back({"META-INF/MANIFEST.MF", *test.manifest});
    write_zip(archive, entries);
    EXPECT_EQ(version_of(archive), test.version) << test.file << " " << test.manifest.value_or("(none)");
  }
}

TEST(PreviewSource, ManifestLines) {
  EXPECT_EQ(manifest_implementation_version("Implementation-Version: 1.4.2\r\n"), "1.4.2");
  EXPECT_EQ(manifest_implementation_version("Implementation-Version:\r\n"), std::nullopt);
  // The key must start the line; a leading space makes it another line's continuation in the
  // manifest format.
  EXPECT_EQ(manifest_implementation_version(" Implementation-Version: 1\n"), std::nullopt);
  EXPECT_EQ(manifest_implementation_version(""), std::nullopt);
}

// The sizes of the index's sets mostly differ, so a set left out of a total or counted twice shows
// up in the sum.
TEST(PreviewSource, FieldsKeyCountsAndFingerprint) {
  vrl::testing::TempDir temp;
  const fs::path archive = temp.path() / "datapacks/terrain.zip";
  write_zip(archive, {{"pack.mcmeta", "{}"}});
  ArchiveWorldgenIndex index;
  // Given out of order on purpose: the source must list them sorted.
  index.namespaces = {"mypack", "minecraft"};
  index.dimensions = {"minecraft:overworld", "mypack:sky", "minecraft:the_end"};
  index.structures = {"a:1", "a:2", "a:3"};
  index.structure_sets = {"a:s"};
  index.template_pools = {"a:p1", "a:p2", "a:p3", "a:p4"};
  index.density_functions = {"d1", "d2", "d3", "d4", "d5"};
  index.noises = {"n1", "n2", "n3", "n4", "n5", "n6"};
  index.biomes = {"b1", "b2", "b3", "b4", "b5", "b6", "b7"};
  index.dimensions.erase("minecraft:the_end");  // two dimensions
  std::vector<std::string> warnings;
  auto source = source_of(temp.path(), archive, kDatapackZipKind, index, warnings);
  // The key is the kind, a colon and the path relative to the base folder. Profile tests and the
  // stack builder select archives by this string.
  EXPECT_EQ(source.key, "datapack_zip:datapacks/terrain.zip");
  EXPECT_EQ(source.name, "terrain.zip");
  EXPECT_EQ(source.kind, "datapack_zip");
  EXPECT_EQ(source.relative_path, "datapacks/terrain.zip");
  EXPECT_EQ(source.namespaces, (std::vector<std::string>{"minecraft", "mypack"}));
  EXPECT_EQ(source.dimensions, (std::vector<std::string>{"minecraft:overworld", "mypack:sky"}));
  EXPECT_EQ(source.custom_dimensions, (std::vector<std::string>{"mypack:sky"}));
  // 2 dimensions + 3 structures + 1 set + 4 pools + 5 density functions + 6 noises + 7 biomes =
  // 28. Namespaces are not entries and stay out.
  EXPECT_EQ(source.worldgen_entries, 28u);
  // Structures, structure sets and template pools: 3 + 1 + 4 = 8.
  EXPECT_EQ(source.structure_entries, 8u);
  EXPECT_EQ(source.version, "terrain");
  // The hash covers the archive file's raw bytes, so the index passed in has no influence on it.
  EXPECT_EQ(source.content_fingerprint, "md5:" + digest::md5_hex(vrl::testing::read_file(archive)));
  EXPECT_TRUE(warnings.empty());

  // A base folder that is not a prefix: the whole path, forward slashes.
  auto elsewhere = source_of("/somewhere/else", archive, kDatapackZipKind, {}, warnings);
  EXPECT_EQ(elsewhere.relative_path, archive.generic_string());
}

TEST(PreviewSource, FingerprintOfAnyBytesAndUnavailable) {
  vrl::testing::TempDir temp;
  struct Case {
    const char* file;
    std::string bytes;
  };
  // More than one 64 KiB block, a non-archive, an empty file.
  const std::vector<Case> cases = {
      {"big.jar", std::string(200'000, 'x')}, {"notes.jar", "not a zip"}, {"empty.jar", ""}};
  for (const auto& test : cases) {
    const fs::path file = temp.path() / test.file;
    write_text(file, test.bytes);
    std::vector<std::string> warnings;
    // None of these files is a ZIP, yet all can be hashed: the fingerprint does not depend on the
    // archive being readable.
    auto source = source_of(temp.path(), file, kModJarKind, {}, warnings);
    EXPECT_EQ(source.content_fingerprint, "md5:" + digest::md5_hex(test.bytes)) << test.file;
    EXPECT_EQ(source.version, fs::path(test.file).stem().string()) << test.file;
    EXPECT_TRUE(source.namespaces.empty() && warnings.empty()) << test.file;
  }
  std::vector<std::string> warnings;
  // The MD5 of zero bytes, written out so that one check does not rely on digest::md5_hex for both
  // sides. empty.jar is still there from the loop.
  EXPECT_EQ(source_of(temp.path(), temp.path() / "empty.jar", kModJarKind, {}, warnings).content_fingerprint,
            "md5:d41d8cd98f00b204e9800998ecf8427e");

  // A missing file is no failure of the call: the source comes back with a placeholder, and the
  // system's reason goes into the warnings.
  auto gone = source_of(temp.path(), temp.path() / "gone.jar", kModJarKind, {}, warnings);
  EXPECT_EQ(gone.content_fingerprint, "md5:unavailable");
  EXPECT_EQ(warnings, (std::vector<std::string>{"Could not hash " + (temp.path() / "gone.jar").string() +
                                                ": No such file or directory"}));
  // A pipe named like an archive is refused at once, never waited on.
  const fs::path pipe = temp.path() / "pipe.jar";
  // The pipe has no writer, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The warning about gone.jar would otherwise still be in the list.
  warnings.clear();
  EXPECT_EQ(source_of(temp.path(), pipe, kModJarKind, {}, warnings).content_fingerprint, "md5:unavailable");
  EXPECT_EQ(warnings, (std::vector<std::string>{"Could not hash " + pipe.string() + ": not a regular file"}));
}

// An archive that is a link to a device, a FIFO or a file over the archive
// cap is neither opened nor hashed; each says why, at once.
TEST(PreviewSource, HostileArchivesAreRefusedBeforeTheyAreReadOrHashed) {
  for (auto kind : vrl::testing::kHostileFiles) {
    vrl::testing::TempDir temp;
    const fs::path jar = temp.path() / "mods" / "a.jar";
    fs::create_directories(jar.parent_path());
    // One byte over the cap, the smallest size that must be refused.
    const std::uint64_t sparse_bytes = kMaxArchiveFileBytes + 1;
    vrl::testing::plant_hostile_file(jar, kind, sparse_bytes);
    // The oversized file is a regular one, so its refusal names the two sizes; the other kinds are
    // refused for what they are.
    const std::string cause = kind == vrl::testing::HostileFile::sparse_over_cap
                                  ? std::to_string(sparse_bytes) + " bytes, more than the " +
                                        std::to_string(kMaxArchiveFileBytes) + " allowed"
                                  : "not a regular file";
    std::vector<std::string> warnings;
    ArchiveWorldgenIndex profile_index;
    NativeBiomeColorModes colors;
    ZipReadBudget budget = ZipReadBudget::for_profile();
    // Here the scan writes to the same list as the next step, unlike in source_of, so the failed
    // open and the failed hash must appear in that order.
    ArchiveScan scan = scan_archive(jar, budget, profile_index, colors, warnings);
    auto source = preview_source_from_scan(temp.path(), jar, kModJarKind, std::move(scan), warnings);
    EXPECT_EQ(source.content_fingerprint, "md5:unavailable") << vrl::testing::hostile_file_name(kind);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Could not open archive " + jar.string() + ": " + cause,
                                                  "Could not hash " + jar.string() + ": " + cause}))
        << vrl::testing::hostile_file_name(kind);
  }
}

// The three vanilla dimensions are dropped and the rest keep the order of the input.
// "Minecraft:the_nether" stays because the comparison is case-sensitive.
TEST(PreviewSource, CustomDimensionsKeepTheirOrder) {
  EXPECT_EQ(collect_custom_dimensions({"minecraft:overworld", "mypack:sky", "minecraft:the_end", "a:b",
                                       "Minecraft:the_nether", "minecraft:the_nether"}),
            (std::vector<std::string>{"mypack:sky", "a:b", "Minecraft:the_nether"}));
}

}  // namespace
}  // namespace vrl::profiles
