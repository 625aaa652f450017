// The imported collection's stagings: what ends up in it for each kind of
// current profile, and that a failing staging leaves the old one in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/desktop/source_collection.h"

namespace vrl::profiles {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;
using vrl::testing::write_text;
using vrl::testing::write_zip;

// Sorted "mods/a.jar" names of the regular files below the folder, with their content.
Files files_below(const fs::path& folder) {
  // A missing folder reads as an empty list. Without this check the recursive iterator would
  // throw, and a cleared collection could not be compared.
  Files names;
  if (!fs::exists(folder)) return names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    // Name and bytes go into one string, so a single vector comparison also notices a file whose
    // content changed under the same name.
    names.push_back(item.path().lexically_relative(folder).generic_string() + "=" +
                    vrl::testing::read_file(item.path()));
  }
  // Directory iteration has no fixed order. The sort is by byte value, so upper case comes first:
  // "datapacks/NEW.ZIP" stands before "datapacks/d1.zip", and expected lists must be written in
  // that order.
  std::sort(names.begin(), names.end());
  return names;
}

// Cuts each entry at its first '=', so "mods/old.jar=PK..." gives "mods/old.jar". An '=' inside
// the archive's bytes does no harm, but a test file must not have one in its name.
Files names_below(const fs::path& folder) {
  Files names;
  for (const auto& entry : files_below(folder)) names.push_back(entry.substr(0, entry.find('=')));
  return names;
}

// A modpack, picked archives, a single JAR and a collection that already
// holds two archives.
struct Folders {
  Folders() {
    write_zip(dir_.path() / "pack" / "mods" / "m1.jar", {{"pack.mcmeta", "{}"}});
    write_zip(dir_.path() / "pack" / "mods" / "m2.jar", {{"pack.mcmeta", "{}"}});
    write_zip(dir_.path() / "pack" / "datapacks" / "d1.zip", {{"pack.mcmeta", "{}"}});
    // Differs in content from the new.jar already in the collection, so a test can tell a replaced
    // file from a kept one.
    write_zip(dir_.path() / "picked" / "new.jar", {{"pack.mcmeta", "{\"new\":1}"}});
    // The upper-case extension checks that archives are sorted into mods or datapacks without
    // regard to case.
    write_zip(dir_.path() / "picked" / "NEW.ZIP", {{"pack.mcmeta", "{}"}});
    write_zip(dir_.path() / "single" / "solo.jar", {{"pack.mcmeta", "{}"}});
    // What the collection holds before each staging.
    write_zip(root() / "mods" / "old.jar", {{"pack.mcmeta", "{}"}});
    write_zip(root() / "mods" / "new.jar", {{"pack.mcmeta", "{\"older\":true}"}});
  }

  fs::path root() const { return dir_.path() / "imported-sources"; }
  fs::path at(const std::string& relative) const { return dir_.path() / relative; }

  // As a member it is constructed before the constructor's body runs, which writes below it.
  vrl::testing::TempDir dir_;
};

// Gives each TEST_F its own tree. The table test below creates Folders itself instead, since it
// needs a new one per row.
class Collection : public ::testing::Test, protected Folders {};

TEST(CollectionStaging, Cases) {
  struct Case {
    const char* name;
    // A function rather than a path: the table is built before the row's temporary folder exists,
    // so the path can only be worked out once the fixture is there.
    std::function<std::optional<std::string>(const Folders&)> current;
    // Keys have the form kind, colon, path below the profile, as preview_source_from_scan builds
    // them.
    std::vector<std::string> keys;
    std::string added;  // below the test folder
    Files expected;     // the collection afterwards
  } cases[] = {
      {"collection current: keeps its files, replaces a same-named one",
       [](const Folders& c) { return c.root().string(); },
       {},
       "picked/new.jar",
       {"mods/new.jar", "mods/old.jar"}},
      {"modpack current: only its selected sources and the new archive",
       [](const Folders& c) { return c.at("pack").string(); },
       {"mod_jar:mods/m2.jar", "datapack_zip:datapacks/d1.zip"},
       "picked/new.jar",
       {"datapacks/d1.zip", "mods/m2.jar", "mods/new.jar"}},
      {"no keys: every preview source",
       [](const Folders& c) { return c.at("pack").string(); },
       {},
       "picked/NEW.ZIP",
       {"datapacks/NEW.ZIP", "datapacks/d1.zip", "mods/m1.jar", "mods/m2.jar"}},
      {"single JAR current: its folder is the base",
       [](const Folders& c) { return c.at("single/solo.jar").string(); },
       {},
       "picked/new.jar",
       {"mods/new.jar", "mods/solo.jar"}},
      {"nothing current", [](const Folders&) { return std::nullopt; }, {}, "picked/NEW.ZIP", {"datapacks/NEW.ZIP"}},
      {"current path gone",
       [](const Folders& c) { return c.at("gone").string(); },
       {},
       "picked/new.jar",
       {"mods/new.jar"}},
      {"added archive already in the collection is not copied onto itself",
       [](const Folders& c) { return c.root().string(); },
       {},
       "imported-sources/mods/old.jar",
       {"mods/new.jar", "mods/old.jar"}},
      // The collection's own archives survive a rebuild that reads them.
      {"current profile inside the collection",
       [](const Folders& c) { return c.at("imported-sources/mods/old.jar").string(); },
       {},
       "picked/NEW.ZIP",
       {"datapacks/NEW.ZIP", "mods/old.jar"}},
      {"current is the collection's mods folder",
       [](const Folders& c) { return c.at("imported-sources/mods").string(); },
       {},
       "imported-sources/mods/old.jar",
       {"mods/new.jar", "mods/old.jar"}},
      {"picked from the old collection while another profile is current",
       [](const Folders& c) { return c.at("single/solo.jar").string(); },
       {},
       "imported-sources/mods/old.jar",
       {"mods/old.jar", "mods/solo.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree per row, because a staging changes the collection and the next row expects the
    // starting files again.
    Folders fixture;
    auto staged = stage_source_collection(fixture.root(), c.current(fixture), c.keys, fixture.at(c.added));
    ASSERT_TRUE(staged.has_value()) << staged.error();
    EXPECT_EQ(*staged, fixture.root());
    EXPECT_EQ(names_below(fixture.root()), c.expected);
    // The sibling folder must be gone after a rebuild and after a plain addition alike.
    EXPECT_FALSE(fs::exists(fixture.at("imported-sources.staging")));
  }
  // The replaced same-named file holds the new copy.
  Folders fixture;
  // With the collection itself as the current profile this is an addition, so the copy meets the
  // older mods/new.jar. The rows above compare names only and could not show which of the two
  // files survived.
  ASSERT_TRUE(stage_source_collection(fixture.root(), fixture.root().string(), {}, fixture.at("picked/new.jar")));
  EXPECT_EQ(vrl::testing::read_file(fixture.root() / "mods/new.jar"),
            vrl::testing::read_file(fixture.at("picked/new.jar")));
}

TEST_F(Collection, AFailingStagingLeavesTheOldCollectionIntact) {
  // A folder with an archive's name passes the extension check, so the failure comes from the copy
  // step.
  fs::create_directories(at("picked/folder.zip"));
  // Only the part after the last dot counts: the extension here is "disabled", although the name
  // contains ".jar".
  write_text(at("picked/notes.jar.disabled"), "x");
  struct Case {
    std::optional<std::string> current;
    std::string added;
    // Only the start is compared where the message goes on with the reason for the failed copy,
    // whose wording the test leaves open.
    std::string message_start;
  } cases[] = {
      {std::nullopt, "picked/folder.zip", "copy source archive " + at("picked/folder.zip").string() + ": "},
      {at("pack").string(), "picked/missing.jar", "copy source archive " + at("picked/missing.jar").string() + ": "},
      {root().string(), "picked/folder.zip", "copy source archive " + at("picked/folder.zip").string() + ": "},
      {std::nullopt, "picked/notes.jar.disabled",
       "Source archive must be a .jar or .zip: " + at("picked/notes.jar.disabled").string()},
      {root().string(), "picked/noext", "Source archive must be a .jar or .zip: " + at("picked/noext").string()},
  };
  // Taken once for all rows, with contents. Every row must leave the collection as it was, so the
  // same snapshot holds for the next one.
  const Files before = files_below(root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.added);
    // The file picked/noext is never created, yet its row expects the message about the extension:
    // that check has to come before the archive is opened.
    auto staged = stage_source_collection(root(), c.current, {}, at(c.added));
    ASSERT_FALSE(staged.has_value());
    EXPECT_TRUE(staged.error().starts_with(c.message_start)) << staged.error();
    EXPECT_EQ(files_below(root()), before);
    EXPECT_FALSE(fs::exists(at("imported-sources.staging")));
  }
}

// A collection folder with a link planted at the partial copy's name or at
// the archive's own name: the file it points at keeps its bytes.
TEST_F(Collection, APlantedLinkIsNeverWrittenThrough) {
  const fs::path outside = at("outside.txt");
  write_text(outside, "outside");
  // The temporary copy's name is a dot, the archive's name and ".partial". If this test's name
  // falls out of step with the one used by the staging, the link is never met and the test proves
  // nothing.
  const fs::path partial = root() / "mods" / ".new.jar.partial";
  fs::create_symlink(outside, partial);
  ASSERT_TRUE(stage_source_collection(root(), root().string(), {}, at("picked/new.jar")));
  EXPECT_EQ(vrl::testing::read_file(root() / "mods/new.jar"), vrl::testing::read_file(at("picked/new.jar")));
  // Reading follows links, so equal bytes alone would not show that the entry is a regular file.
  // Renaming a link into place would leave a link here.
  EXPECT_FALSE(fs::is_symlink(root() / "mods/new.jar"));

  // Now the link sits at the final name. Here the staging is expected to refuse and name the link,
  // not to replace it.
  const fs::path target = root() / "mods" / "solo.jar";
  fs::create_symlink(outside, target);
  auto refused = stage_source_collection(root(), root().string(), {}, at("single/solo.jar"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "copy source archive " + at("single/solo.jar").string() +
                                 ": refusing to write through the symbolic link " + target.string());
  // Checked at the end so that it covers both stagings.
  EXPECT_EQ(vrl::testing::read_file(outside), "outside");
}

TEST_F(Collection, ALeftoverStagingFolderIsReplaced) {
  write_text(at("imported-sources.staging/mods/stale.jar"), "x");
  ASSERT_TRUE(stage_source_collection(root(), std::nullopt, {}, at("picked/new.jar")));
  // With no current profile the collection is rebuilt from the added archive alone. A stale.jar in
  // this list would mean the leftover folder was built upon instead of being emptied first.
  EXPECT_EQ(names_below(root()), (Files{"mods/new.jar"}));
  EXPECT_FALSE(fs::exists(at("imported-sources.staging")));
}

TEST_F(Collection, ClearingRemovesTheWholeFolder) {
  EXPECT_TRUE(clear_source_collection(root()));
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_TRUE(clear_source_collection(root()));  // nothing to clear
}

// Stagings and clearings from many threads: each sees the collection whole.
TEST_F(Collection, StagingsAndClearingRunOneAtATime) {
  std::vector<std::thread> threads;
  // All archives are written before the first thread starts, so the threads compete only for the
  // collection.
  for (int i = 0; i < 8; ++i) {
    write_zip(at("picked/p" + std::to_string(i) + ".jar"), {{"pack.mcmeta", "{}"}});
  }
  // Sized up front, and each thread writes only its own element, so the vector needs no lock.
  std::vector<std::string> errors(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] {
      if (i == 3) {
        auto cleared = clear_source_collection(root());
        if (!cleared) errors[i] = cleared.error();
        return;
      }
      auto staged = stage_source_collection(root(), std::nullopt, {}, at("picked/p" + std::to_string(i) + ".jar"));
      if (!staged) errors[i] = staged.error();
    });
  }
  // The errors may be read only after every thread has ended.
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  // Each staging starts without a current profile and so replaces the content instead of adding to
  // it. Two names here would mean that two stagings had mixed their files.
  Files left = names_below(root());
  EXPECT_LE(left.size(), 1u);  // one staging's archive, or nothing after a last clearing
  EXPECT_FALSE(fs::exists(at("imported-sources.staging")));
}

TEST(SamePath, ComparesCanonicalFormsElseComponents) {
  vrl::testing::TempDir dir;
  fs::create_directories(dir.path() / "a" / "b");
  // The link gives one folder two spellings, which are equal only in canonical form.
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
  struct Case {
    fs::path a, b;
    bool same;
  } cases[] = {
      {dir.path() / "a" / "b", dir.path() / "link" / "b", true},
      {dir.path() / "a" / "b" / "", dir.path() / "a" / "b", true},
      {dir.path() / "a" / "." / "b", dir.path() / "a" / "b", true},
      {"missing/x//y/", "missing/x/y", true},
      {"missing/x", "missing/y", false},
      {dir.path() / "a", dir.path() / "a" / "b", false},
  };
  // The "missing" rows cannot be resolved and fall back to components. A trailing slash adds an
  // empty last component to a std::filesystem path, so "missing/x//y/" equals "missing/x/y" only
  // if that one is disregarded.
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vrl::profiles
