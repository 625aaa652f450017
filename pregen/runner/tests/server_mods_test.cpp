// Classifying an instance's mod jars and installing a selection into the
// server's mods folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/runner/server_mod_classification.h"
#include "pregen/runner/server_mod_install.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using vrl::testing::write_zip;

// Looked at first. The Forge file below is used only when this one is absent or is not valid
// UTF-8.
constexpr char kNeo[] = "META-INF/neoforge.mods.toml";
constexpr char kForge[] = "META-INF/mods.toml";

// Loads metadata of real mods from the shared test data, so the parser also meets files that were
// not written for this test.
std::string real_metadata(const std::string& relative) {
  return vrl::testing::read_file(vrl::testing::realdata_dir() / "mod-metadata" / relative);
}

// A verdict is reached in three steps. A boolean clientSideOnly in the metadata decides, at top
// level or in the first mod entry. Without one, the file name is compared with known client-side
// prefixes. If none fits, the jar is treated as server-side. Thus sodium-server.jar with
// clientSideOnly = false stays on the server, while Sodium-0.6.jar, which has no metadata, is left
// out.
TEST(ServerModClassification, MetadataThenKnownNamesThenServerSide) {
  vrl::testing::TempDir dir;
  const fs::path mods = dir.path() / "mods";
  const std::string client = "The mod declares itself client-only.";
  const std::string server = "The mod declares server support.";
  const std::string treated = "Treated as server-side.";
  // The prefix in the reason is in lower case whatever the file's spelling: DistantHorizons-2.jar
  // reports distanthorizons. It must stand at the start of the name, so MySodium.jar does not
  // match.
  auto known = [](const std::string& prefix) {
    return "Known client-side mod (" + prefix + "); would stop the server from booting.";
  };
  struct Case {
    std::string name;
    std::optional<vrl::testing::ZipEntries> entries;  // none: the file holds "not a zip"
    // False means the jar is classed as client-only.
    bool server_side;
    std::string reason;
  } cases[] = {
      {"top-true.jar", vrl::testing::ZipEntries{{kNeo, "clientSideOnly = true\nmodLoader = \"javafml\"\n"}}, false,
       client},
      {"first-mod-false.jar",
       vrl::testing::ZipEntries{{kNeo,
                                 "[[mods]]\nmodId = \"a\"\nclientSideOnly = false\n"
                                 "[[mods]]\nmodId = \"b\"\nclientSideOnly = true\n"}},
       true, server},
      // A string is no decision: the name decides.
      {"iris-string.jar", vrl::testing::ZipEntries{{kNeo, "clientSideOnly = \"true\"\n"}}, false, known("iris")},
      // The NeoForge file is used when present, even broken or empty; the
      // Forge file is then not looked at.
      {"broken-neo.jar", vrl::testing::ZipEntries{{kNeo, "= = ="}, {kForge, "clientSideOnly = true\n"}}, true, treated},
      {"empty-neo.jar", vrl::testing::ZipEntries{{kNeo, ""}, {kForge, "clientSideOnly = true\n"}}, true, treated},
      // Metadata that is not UTF-8 is passed over for the other file.
      {"latin1-neo.jar",
       vrl::testing::ZipEntries{{kNeo, "# caf\xe9\nclientSideOnly = false\n"}, {kForge, "clientSideOnly = true\n"}},
       false, client},
      {"forge-only.jar", vrl::testing::ZipEntries{{kForge, "clientSideOnly = true\n"}}, false, client},
      {"sodium-server.jar", vrl::testing::ZipEntries{{kNeo, "clientSideOnly = false\n"}}, true, server},
      {"Sodium-0.6.jar", vrl::testing::ZipEntries{{"a.class", "x"}}, false, known("sodium")},
      {"DistantHorizons-2.jar", std::nullopt, false, known("distanthorizons")},
      {"MySodium.jar", std::nullopt, true, treated},
      {"xaero-map.JAR", std::nullopt, false, known("xaero")},
      {"B.jar", std::nullopt, true, treated},
      {"a.jar", std::nullopt, true, treated},
      // Real metadata: parsed, no decision of its own; with the key put in
      // front it decides, where the file parses at all (a template with
      // ${...} keys does not).
      {"real-rivers.jar",
       vrl::testing::ZipEntries{{kNeo, real_metadata("underground-rivers/META-INF/neoforge.mods.toml")}}, true,
       treated},
      {"real-rivers-client.jar",
       vrl::testing::ZipEntries{
           {kNeo, "clientSideOnly = true\n" + real_metadata("underground-rivers/META-INF/neoforge.mods.toml")}},
       false, client},
      {"real-oceans-client.jar",
       vrl::testing::ZipEntries{{kForge, "clientSideOnly=true\n" + real_metadata("deeper-oceans/META-INF/mods.toml")}},
       false, client},
      {"real-template.jar",
       vrl::testing::ZipEntries{
           {kNeo, "clientSideOnly = true\n" + real_metadata("larion-templates/neoforge/META-INF/neoforge.mods.toml")}},
       true, treated},
      {"real-forge-template.jar",
       vrl::testing::ZipEntries{{kForge, real_metadata("larion-templates/forge/META-INF/mods.toml")}}, true, treated},
  };
  // All jars go into one folder and are classified in a single call, so an unreadable archive
  // among them must not spoil the rows of the others.
  for (const auto& c : cases) {
    if (c.entries) {
      write_zip(mods / c.name, *c.entries);
    } else {
      write_file(mods / c.name, "not a zip");
    }
  }
  // A folder whose name ends in .jar still gets a row, while notes.txt gets none. Only the
  // presence and position of the folder's row are checked, not its verdict.
  fs::create_directories(mods / "folder.jar");
  write_file(mods / "notes.txt", "no row");

  auto rows = classify_server_mods(mods);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  std::vector<std::string> expected_order;
  for (const auto& c : cases) expected_order.push_back(c.name);
  expected_order.push_back("folder.jar");
  // std::string compares bytes, so capitals sort before small letters, and the table's own order
  // does not matter.
  std::sort(expected_order.begin(), expected_order.end());
  std::vector<std::string> order;
  for (const auto& row : *rows) order.push_back(row.file_name);
  EXPECT_EQ(order, expected_order);  // bytes: "B.jar" before "DistantHorizons-2.jar" before "a.jar"
  EXPECT_LT(std::find(order.begin(), order.end(), "B.jar"), std::find(order.begin(), order.end(), "a.jar"));
  for (const auto& c : cases) {
    // Rows are looked up by name because they come back sorted, not in table order.
    auto row = std::find_if(rows->begin(), rows->end(), [&](const ModCandidate& r) { return r.file_name == c.name; });
    ASSERT_NE(row, rows->end()) << c.name;
    EXPECT_EQ(row->server_side, c.server_side) << c.name;
    EXPECT_EQ(row->reason, c.reason) << c.name;
  }
}

TEST(ServerModClassification, TheInstanceModsFolder) {
  vrl::testing::TempDir dir;
  const fs::path both = dir.path() / "both";
  fs::create_directories(both / "mods");
  // Both layouts exist here, and the plain mods folder must win over the one under .minecraft.
  fs::create_directories(both / ".minecraft/mods");
  write_file(both / "mods/x.jar", "");
  EXPECT_EQ(instance_mods_folder(both), both / "mods");
  auto rows = classify_server_mods(instance_mods_folder(both));
  ASSERT_TRUE(rows.has_value());
  // The file is empty and no valid archive, but it still counts as one candidate.
  EXPECT_EQ(rows->size(), 1u);

  const fs::path neither = dir.path() / "neither";
  fs::create_directories(neither);
  auto missing = classify_server_mods(instance_mods_folder(neither));
  ASSERT_FALSE(missing.has_value());
  // With neither layout present, the .minecraft path is the fallback, so that is the path named in
  // the error.
  EXPECT_EQ(missing.error(), "mods folder does not exist: " + (neither / ".minecraft/mods").string());
}

TEST(ServerModClassification, SafeModFileNames) {
  // Single dots are fine anywhere, but two in a row, a slash, a backslash or a colon are refused.
  // This keeps a selected name a plain file name inside the mods folder.
  const std::pair<std::string, bool> cases[] = {
      {"mod.jar", true},   {"my.mod.jar", true}, {"my..mod.jar", false}, {"a/b.jar", false},
      {"a\\b.jar", false}, {"c:mod.jar", false}, {"..", false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_mod_file_name(name), safe) << name;
}

// Every file and folder under the server's mods folder: "path=content" and
// "path/".
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> tree;
  // A missing root gives an empty set, since the recursive iterator would throw on it.
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Paths are relative and use forward slashes, so they can be compared with the table's
    // literals whatever the temporary folder is called.
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) {
      tree.insert(relative + "/");
    } else {
      tree.insert(relative + "=" + vrl::testing::read_file(entry.path()));
    }
  }
  return tree;
}

// An install checks the whole selection before it touches any jar, then copies the selected jars
// and moves other active jars to removed-by-vrl. The companion jar and files that are not jars
// stay where they are. The disabled folder holds parked jars: a selected name found there is not
// copied, and its active copy is removed.
TEST(ServerModInstall, Table) {
  const std::string companion = "veyra_pregen-neoforge-0.1.0.jar";
  struct Case {
    std::string name;
    // The state of the server before the call; the instance side is the same for each row.
    std::vector<std::string> server_files;  // "path=content" or "path/" under the server's mods
    std::vector<std::string> selection;
    // Either the counts of a successful install or the exact error text. The first count is the
    // jars copied and the last is the jars moved aside. The middle two are both 1 in the row where
    // a selected jar is parked and its active copy is deleted. Selecting a.jar twice and b.jar
    // once counts as 2 copies.
    std::variant<ServerModSync, std::string> result;
    // Compared as a complete set, so an unexpected leftover fails as surely as a missing file. The
    // disabled folder appears even after a refusal, whereas removed-by-vrl is expected only where
    // something was moved or it already existed. With old.jar and old.1.jar taken there, the next
    // arrival becomes old.2.jar.
    std::set<std::string> after;  // the server's mods folder afterwards
  } cases[] = {
      {"copies the selection once each and moves other jars aside",
       {"old.jar=old", "Hand-Placed.JAR=hand", "readme.txt=r", "config/", companion + "=companion"},
       {"b.jar", "a.jar", "a.jar"},
       ServerModSync{2, 0, 0, 2},
       {"a.jar=A", "b.jar=B", "readme.txt=r", "config/", companion + "=companion", "disabled/", "removed-by-vrl/",
        "removed-by-vrl/old.jar=old", "removed-by-vrl/Hand-Placed.JAR=hand"}},
      {"a name taken among the removed gets a free numbered one",
       {"old.jar=newer", "removed-by-vrl/old.jar=earlier", "removed-by-vrl/old.1.jar=earliest"},
       {"a.jar"},
       ServerModSync{1, 0, 0, 1},
       {"a.jar=A", "disabled/", "removed-by-vrl/", "removed-by-vrl/old.jar=earlier",
        "removed-by-vrl/old.1.jar=earliest", "removed-by-vrl/old.2.jar=newer"}},
      {"a parked selection stays parked and its active copy goes",
       {"disabled/p.jar=parked", "p.jar=active", "disabled/q.jar=parked q"},
       {"p.jar", "a.jar"},
       ServerModSync{1, 1, 1, 0},
       {"a.jar=A", "disabled/", "disabled/p.jar=parked", "disabled/q.jar=parked q"}},
      {"the same selection again copies again and moves nothing",
       {"a.jar=A", "b.jar=B"},
       {"a.jar", "b.jar"},
       ServerModSync{2, 0, 0, 0},
       {"a.jar=A", "b.jar=B", "disabled/"}},
      {"an unsafe name changes nothing but the parked folder",
       {"old.jar=old"},
       {"a.jar", "my..mod.jar"},
       std::string("unsafe mod file name: my..mod.jar"),
       {"old.jar=old", "disabled/"}},
      {"a name missing from the instance copies nothing",
       {"old.jar=old"},
       {"a.jar", "zz.jar"},
       std::string("mod is missing from the instance: zz.jar"),
       {"old.jar=old", "disabled/"}},
      {"an empty selection", {}, {}, std::string("select at least one mod for the server"), {"disabled/"}},
  };
  for (const auto& c : cases) {
    vrl::testing::TempDir dir;
    const fs::path instance = dir.path() / "instance";
    const fs::path server = dir.path() / "server";
    // Each jar's content is its letter in upper case, so the final tree shows where a copy came
    // from: p.jar=P would mean that the parked jar had been overridden from the instance.
    write_file(instance / "mods/a.jar", "A");
    write_file(instance / "mods/b.jar", "B");
    write_file(instance / "mods/p.jar", "P");
    // The server folder must exist before the install, but its mods folder may not: the
    // empty-selection row starts without one.
    fs::create_directories(server);
    for (const auto& item : c.server_files) {
      // A trailing slash asks for an empty folder, the same notation tree_of uses for its output.
      if (item.ends_with("/")) {
        fs::create_directories(server / "mods" / item);
        continue;
      }
      // The first equals sign separates path from content, so paths in the table must not contain
      // one.
      const auto eq = item.find('=');
      write_file(server / "mods" / item.substr(0, eq), item.substr(eq + 1));
    }
    auto installed = install_instance_mods(instance, server, c.selection);
    if (std::holds_alternative<ServerModSync>(c.result)) {
      ASSERT_TRUE(installed.has_value()) << c.name << ": " << installed.error();
      EXPECT_EQ(*installed, std::get<ServerModSync>(c.result)) << c.name;
    } else {
      ASSERT_FALSE(installed.has_value()) << c.name;
      EXPECT_EQ(installed.error(), std::get<std::string>(c.result)) << c.name;
    }
    // Checked after failures too: in the two rows with a bad name, a.jar comes first in the
    // selection and is valid, yet it must not have been copied.
    EXPECT_EQ(tree_of(server / "mods"), c.after) << c.name;
  }
}

TEST(ServerModInstall, RefusesAMissingServerAndALinkedModsFolder) {
  vrl::testing::TempDir dir;
  const fs::path instance = dir.path() / "instance";
  write_file(instance / "mods/a.jar", "A");
  auto missing = install_instance_mods(instance, dir.path() / "absent", {"a.jar"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "server folder does not exist; provision the server first");
  // The refusal must not create the server folder as a side effect.
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));

  // A downloaded server folder whose mods is a link elsewhere: nothing is
  // written or moved through it.
  const fs::path server = dir.path() / "server";
  const fs::path elsewhere = dir.path() / "elsewhere";
  write_file(elsewhere / "precious.jar", "keep");
  fs::create_directories(server);
  // The link replaces the mods folder itself, so following it would put both copies and moved jars
  // in the other folder.
  fs::create_directory_symlink(elsewhere, server / "mods");
  auto linked = install_instance_mods(instance, server, {"a.jar"});
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), (server / "mods").string() + " is a symbolic link; refusing to follow it");
  // The single jar must still be there with its content, and not even a disabled folder may have
  // been created beside it.
  EXPECT_EQ(tree_of(elsewhere), (std::set<std::string>{"precious.jar=keep"}));
}

}  // namespace
}  // namespace vrl::pregen
