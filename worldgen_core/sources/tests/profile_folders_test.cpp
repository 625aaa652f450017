/*
 * Checks how a profile's folders and archives are found on disk and how their paths become text
 * for display and for source keys. The lookup tests build real files in a temporary folder, and
 * one of them also changes the working folder of the process. The text tests use made-up paths,
 * many with bytes that are not valid UTF-8, because display text replaces such bytes while keys
 * escape them. The last tests join both halves: client jars are collected from disk and then
 * turned into keys relative to the profile.
 */
#include "worldgen_core/sources/profile_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"

namespace vrl::wg {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;
using vrl::testing::write_text;

// Runs the test body in another working folder and restores the old one.
class WorkingFolder {
 public:
  // The initializer saves the old folder before the body changes it; the other way round, the
  // destructor would restore the wrong one. The working folder belongs to the whole process, so
  // nothing else may depend on it while an instance lives.
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(ResolveExistingPath, LooksInTheWorkingFolderAndItsAncestors) {
  TempDir dir;
  // The working folder is reported with symbolic links resolved. Without the same resolution here,
  // a temporary folder reached through a link would make the comparisons with root fail.
  const fs::path root = fs::canonical(dir.path());
  write_text(root / "profiles/pack/mods/x.jar", "");
  fs::create_directories(root / "work/deeper");
  {
    WorkingFolder in(root / "profiles");
    // A path that exists from the working folder comes back as it was given, still relative.
    EXPECT_EQ(resolve_existing_path("pack"), "pack");  // exists as given
  }
  {
    WorkingFolder in(root / "work/deeper");
    // Neither work/deeper nor work holds profiles/pack, so the match is two levels up, and the
    // answer is the full path there.
    EXPECT_EQ(resolve_existing_path("profiles/pack"), root / "profiles/pack");
    EXPECT_EQ(resolve_existing_path("deeper"), root / "work/deeper");  // found from the parent
    // A path found nowhere is returned unchanged, with no error and no empty result; the absolute
    // path below behaves the same way.
    EXPECT_EQ(resolve_existing_path("no/such/profile"), "no/such/profile");
  }
  EXPECT_EQ(resolve_existing_path("/no/such/absolute/profile"), "/no/such/absolute/profile");
}

TEST(ResolveExistingPath, ReleaseBuildsCarryNoProjectFolder) {
  // Only a developer build names a folder of the machine it was built on.
  EXPECT_EQ(development_project_folder(), fs::path(VRL_EXPECTED_DEV_PROJECT_DIR));
}

TEST(ProfileSubfolder, KeepsAPathThatAlreadyIsTheFolder) {
  // The last name is compared without regard to case and the given spelling is kept. On a
  // case-sensitive file system, changing Mods to mods would name another folder.
  EXPECT_EQ(profile_subfolder("/x/pack/Mods", "mods"), fs::path("/x/pack/Mods"));
  // With a trailing slash the last element of an fs::path is empty, so a plain filename comparison
  // would miss the match and append a second mods.
  EXPECT_EQ(profile_subfolder("/x/pack/Mods/", "mods"), fs::path("/x/pack/Mods/"));
  EXPECT_EQ(profile_subfolder("/x/pack", "mods"), fs::path("/x/pack/mods"));
  EXPECT_EQ(profile_subfolder("/x/DATAPACKS", "datapacks"), fs::path("/x/DATAPACKS"));
}

TEST(ListFilesWithExtension, KeepsMatchingFilesInByteOrder) {
  TempDir dir;
  // The name .jar alone has no extension by the rules of fs::path, and c.jar.disabled has the
  // extension disabled, so neither counts as a jar.
  for (const char* name : {"b.jar", "A.JAR", "c.jar.disabled", ".jar", "a.zip", "Z.Jar"})
    write_text(dir.path() / name, "");
  // A matching name is not enough: this folder and the dangling link are left out, while a link to
  // a regular file is listed under the link's own name.
  fs::create_directories(dir.path() / "d.jar");
  fs::create_symlink(dir.path() / "b.jar", dir.path() / "link.jar");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.jar");
  // Byte order puts capitals first: A is 0x41, Z is 0x5A and b is 0x62, so Z.Jar comes before
  // b.jar.
  std::vector<fs::path> expected{dir.path() / "A.JAR", dir.path() / "Z.Jar", dir.path() / "b.jar",
                                 dir.path() / "link.jar"};
  EXPECT_EQ(list_files_with_extension(dir.path(), {"jar"}), expected);
  EXPECT_EQ(list_files_with_extension(dir.path(), {"zip", "disabled"}),
            (std::vector<fs::path>{dir.path() / "a.zip", dir.path() / "c.jar.disabled"}));
  // A missing folder, or a file given in place of a folder, yields an empty list and no exception.
  EXPECT_TRUE(list_files_with_extension(dir.path() / "missing", {"jar"}).empty());
  EXPECT_TRUE(list_files_with_extension(dir.path() / "b.jar", {"jar"}).empty());
}

TEST(RelativePathText, ShowsThePartBelowTheBase) {
  EXPECT_EQ(relative_path_text("/p/pack", "/p/pack/mods/a.jar"), "mods/a.jar");
  EXPECT_EQ(relative_path_text("/p/pack/", "/p/pack/mods/a.jar"), "mods/a.jar");
  EXPECT_EQ(relative_path_text("/p/pack", "/p/pack"), "");
  EXPECT_EQ(relative_path_text("/p/pack", "/q/other/a.jar"), "/q/other/a.jar");
  // The base has to match whole path elements: /p/pack is a textual prefix of /p/packs, yet the
  // file lies outside it and keeps its full path.
  EXPECT_EQ(relative_path_text("/p/pack", "/p/packs/a.jar"), "/p/packs/a.jar");
  // The name holds one real backslash, which is legal in a POSIX file name, and it is shown as a
  // slash.
  EXPECT_EQ(relative_path_text("/p", "/p/we\\ird.jar"), "we/ird.jar");
  EXPECT_EQ(relative_path_text("/p", "/p/bad\xFF.jar"), "bad\xEF\xBF\xBD.jar");
}

// Well-formed UTF-8 only: each byte of an overlong form, a surrogate, a code
// point past U+10FFFF or a cut-short sequence is one U+FFFD.
TEST(PathDisplayText, ReplacesEachByteThatStartsNoValidSequence) {
  const std::string r = "\xEF\xBF\xBD";
  // In order: valid two-, three- and four-byte characters pass unchanged; C0 AF is an overlong
  // slash; ED A0 80 would be the surrogate U+D800; F4 90 80 80 would be U+110000; E2 82 lacks its
  // third byte. The bad ones give 2, 3, 4 and 2 replacements, one for each byte.
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"/p/\xC3\xA9\xE2\x80\x83\xF0\x9F\x98\x80", "/p/\xC3\xA9\xE2\x80\x83\xF0\x9F\x98\x80"},
      {"/p/\xC0\xAF", "/p/" + r + r},
      {"/p/\xED\xA0\x80", "/p/" + r + r + r},
      {"/p/\xF4\x90\x80\x80", "/p/" + r + r + r + r},
      {"/p/a\xE2\x82", "/p/a" + r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(path_display_text(c.path), c.shown) << c.path;
}

// Keys of valid names are their display text, unchanged; invalid bytes are
// escaped, so names that differ only there keep keys of their own.
TEST(SourceKeyPathText, EscapesInvalidBytesAndNothingElse) {
  // The names with FF and FE would both display as a followed by U+FFFD, so display text could not
  // tell the two files apart; their keys can. A genuine U+FFFD in a name is valid and stays. A
  // backslash in a name becomes a slash, so one in a key comes from an escape. The last case lies
  // outside the base and is escaped all the same.
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/p/mods/a.jar", "mods/a.jar"},
      {"/p/mods/caf\xC3\xA9 \xEF\xBF\xBD.jar", "mods/caf\xC3\xA9 \xEF\xBF\xBD.jar"},
      {"/p/mods/we\\ird.jar", "mods/we/ird.jar"},
      {"/p/mods/a\xFF.jar", "mods/a\\xFF.jar"},
      {"/p/mods/a\xFE.jar", "mods/a\\xFE.jar"},
      {"/p/mods/a\xC3.jar", "mods/a\\xC3.jar"},
      {"/p/mods/\xED\xA0\x80.jar", "mods/\\xED\\xA0\\x80.jar"},
      {"/q/a\x80.jar", "/q/a\\x80.jar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_key_path_text("/p", c.path), c.key) << c.path;
    // The two functions agree for valid names alone, so the rows with invalid bytes are skipped
    // here.
    if (is_valid_utf8(c.path)) {
      EXPECT_EQ(source_key_path_text("/p", c.path), relative_path_text("/p", c.path)) << c.path;
    }
  }
}

TEST(ClientExtraJars, FindsExtraJarsOneLevelDown) {
  EXPECT_TRUE(is_extra_jar("client-1.21.1-extra.jar"));
  EXPECT_TRUE(is_extra_jar("/x/-extra.jar"));
  // Unlike the extension filter above, this suffix match is case-sensitive.
  EXPECT_FALSE(is_extra_jar("client-1.21.1-extra.JAR"));
  EXPECT_FALSE(is_extra_jar("client-1.21.1.jar"));

  TempDir dir;
  const fs::path client = dir.path() / "libraries/net/minecraft/client";
  // Of these, loose-extra.jar has the right suffix but sits directly in the client folder instead
  // of in a version folder, so it is not collected.
  for (const char* name : {"1.21.1/client-1.21.1-extra.jar", "1.21.1/client-1.21.1.jar",
                           "1.20.1/client-1.20.1-extra.jar", "1.20.1/client-1.20.1-srg.jar", "loose-extra.jar"}) {
    write_text(client / name, "");
  }
  auto jars = collect_extra_jars(client);
  // Directory iteration has no specified order, and both the comparison and the index checks on
  // the keys need one.
  std::sort(jars.begin(), jars.end());
  EXPECT_EQ(jars, (std::vector<fs::path>{client / "1.20.1/client-1.20.1-extra.jar",
                                         client / "1.21.1/client-1.21.1-extra.jar"}));
  EXPECT_TRUE(collect_extra_jars(dir.path() / "nowhere").empty());

  // The key is a fixed prefix and the path relative to the profile folder, and the keys follow the
  // order of the jars passed in.
  auto keys = make_vanilla_client_extra_keys(dir.path(), jars);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, "vanilla_client_extra:libraries/net/minecraft/client/1.20.1/client-1.20.1-extra.jar");
  EXPECT_EQ(keys[0].path, jars[0]);
}

TEST(ReplaceByteInText, ReplacesEveryOccurrence) {
  // Both underscores are replaced, not just the first.
  EXPECT_EQ(replace_byte_in_text("1_21_10", '_', '.'), "1.21.10");
  EXPECT_EQ(replace_byte_in_text("plain", '_', '.'), "plain");
}

}  // namespace
}  // namespace vrl::wg
