// Which profile paths offer nothing to preview, and what the refusal says
// was found and where a profile's mods and datapacks were looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/empty_profile.h"
#include "profiles/profile_scan.h"

namespace vrl::profiles {
namespace {

namespace fs = std::filesystem;
using vrl::testing::write_text;
using vrl::testing::write_zip;

// Shared by the cases that need a ZIP with real content. Being at namespace scope, it can be used
// in the lambdas below without a capture.
const vrl::testing::ZipEntries kDatapack = {{"pack.mcmeta", R"({"pack":{"pack_format":48}})"}};

// One row of the table. When `kind` is empty the profile is expected to be accepted and `message`
// is never compared, so those rows leave it blank.
struct Case {
  const char* what;
  // Lays the profile out under the root and gives its path.
  std::function<fs::path(const fs::path& root)> make;
  std::optional<EmptyProfileKind> kind;
  // The expected refusal, "{p}" standing for the profile's path.
  std::string message;
};

// Fills in the profile's path. The search resumes behind the inserted text, so a path that itself
// contained "{p}" would not be expanded again and the loop ends. With the path "/t/a", "{p}/mods"
// becomes "/t/a/mods" and the next search starts at index 4.
std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at = text.find("{p}"); at != std::string::npos; at = text.find("{p}", at + path.size())) {
    text.replace(at, 3, path);
  }
  return text;
}

// Runs the real scan on a small tree per row, hands its summary to find_empty_profile, and
// compares the refusal word for word, since the text tells the user where archives belong.
TEST(EmptyProfile, SaysWhatWasFoundAndWhereProfilesKeepTheirArchives) {
  const std::string not_an_archive =
      "{p} is a file but neither a mod JAR (.jar) nor a datapack ZIP (.zip); a source profile is an instance or "
      "modpack folder, a mods folder, a mod JAR or a datapack ZIP.";
  // "(no such folder)" marks a folder that is absent; one that exists but is empty is named
  // without it, as a later row shows.
  const std::string nothing_in_missing_folders =
      "{p} holds no mod JARs or datapack ZIPs where a profile keeps them: mods in {p}/mods (no such folder), "
      "datapacks in {p}/datapacks (no such folder).";
  const Case cases[] = {
      {"a file without extension, like /etc/passwd",
       [](const fs::path& root) {
         write_text(root / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
         return root / "passwd";
       },
       EmptyProfileKind::not_an_archive, not_an_archive},
      {"a text file",
       [](const fs::path& root) {
         write_text(root / "notes.txt", "not a pack");
         return root / "notes.txt";
       },
       EmptyProfileKind::not_an_archive, not_an_archive},
      {"an empty folder",
       [](const fs::path& root) {
         fs::create_directories(root / "empty");
         return root / "empty";
       },
       EmptyProfileKind::no_archives_found, nothing_in_missing_folders},
      {"a folder of unrelated files and folders",
       [](const fs::path& root) {
         write_text(root / "tmp/readme.txt", "hello");
         write_text(root / "tmp/saves/level.dat", "x");
         return root / "tmp";
       },
       EmptyProfileKind::no_archives_found, nothing_in_missing_folders},
      {"a folder holding two datapack ZIPs of its own",
       [](const fs::path& root) {
         // These lie beside the places a profile is searched, not in them, so they do not make the
         // profile usable. The refusal counts them, in the plural here.
         write_zip(root / "packs/a.zip", kDatapack);
         write_zip(root / "packs/b.zip", kDatapack);
         return root / "packs";
       },
       EmptyProfileKind::no_archives_found,
       nothing_in_missing_folders + " The 2 JAR or ZIP files lying in {p} itself are not read."},
      {"an instance whose mods and datapacks folders are empty",
       [](const fs::path& root) {
         // Both folders exist this time, so the refusal drops "(no such folder)" for each.
         fs::create_directories(root / "instance/mods");
         fs::create_directories(root / "instance/datapacks");
         write_text(root / "instance/config/a.toml", "a = 1");
         return root / "instance";
       },
       EmptyProfileKind::no_archives_found,
       "{p} holds no mod JARs or datapack ZIPs where a profile keeps them: mods in {p}/mods, datapacks in "
       "{p}/datapacks."},
      {"a mods folder holding a ZIP but no JAR",
       [](const fs::path& root) {
         // A folder named mods is searched for mods itself, hence "mods in {p}" and not {p}/mods.
         // A ZIP is no mod there, and one leftover file takes the singular sentence.
         write_zip(root / "mods/pack.zip", kDatapack);
         return root / "mods";
       },
       EmptyProfileKind::no_archives_found,
       "{p} holds no mod JARs or datapack ZIPs where a profile keeps them: mods in {p}, datapacks in {p}/datapacks "
       "(no such folder). The JAR or ZIP file lying in {p} itself is not read."},
      {"a datapacks folder holding two ZIPs is read as one",
       [](const fs::path& root) {
         // The same two ZIPs as in the packs row, but the folder's name makes them count. The
         // capital D shows that the name is matched without regard to case.
         write_zip(root / "Datapacks/a.zip", kDatapack);
         write_zip(root / "Datapacks/b.zip", kDatapack);
         return root / "Datapacks";
       },
       std::nullopt, ""},
      {"a single mod JAR",
       [](const fs::path& root) {
         // The upper-case extension must be recognised like .jar.
         write_zip(root / "Mod.JAR", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
         return root / "Mod.JAR";
       },
       std::nullopt, ""},
      {"a ZIP that is not an archive still counts as a datapack",
       [](const fs::path& root) {
         // The extension alone decides here: an unreadable ZIP leaves a scan warning at most, not
         // an empty profile.
         write_text(root / "broken.zip", "not an archive");
         return root / "broken.zip";
       },
       std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // A new folder per row keeps one layout from leaking into the next.
    vrl::testing::TempDir temp;
    const fs::path profile = c.make(temp.path());
    auto summary = build_source_profile_summary(profile.string());
    ASSERT_TRUE(summary) << c.what << ": " << summary.error();
    auto empty = find_empty_profile(profile.string(), *summary);
    // Both sides must agree before `*c.kind` is read below; after this line, an empty result means
    // that the row expected none.
    ASSERT_EQ(empty.has_value(), c.kind.has_value()) << c.what;
    if (!empty) continue;
    EXPECT_EQ(empty->kind, *c.kind) << c.what;
    EXPECT_EQ(empty->message, with_path(c.message, profile.string())) << c.what;
  }
}

}  // namespace
}  // namespace vrl::profiles
