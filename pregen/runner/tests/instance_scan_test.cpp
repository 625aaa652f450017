/*
 * Builds launcher instance folders in temporary directories and checks what
 * inspect_instance_folder reports about them: the two versions from the pack file, the worlds, the
 * mod count and whether the folder looks like a client. The pack text and the game folder are made
 * by shared helpers, so the expected values in the tests depend on exactly what those helpers
 * write. An unusable pack file costs only the versions, while a root that is not a folder fails
 * the whole scan.
 */
#include "pregen/runner/instance_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;

// The last entry with an exactly matching uid wins, so Minecraft is 1.21.1 and not 1.20.1. The uid
// in other letter case, the one with a leading space and the bare 7 must all be passed over
// without spoiling the result; NeoForge therefore stays 21.1.77.
constexpr char kPack[] =
    R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},{"uid":"net.neoforged","version":"21.1.77"},)"
    R"({"uid":"net.minecraft","version":"1.21.1"},{"uid":"Net.Neoforged","version":"x"},{"uid":" net.minecraft"},7]})";

// The level.dat must be a regular file for the folder to count as a world; its content does not
// matter to these tests.
void add_world(const fs::path& saves, const std::string& name) {
  fs::create_directories(saves / name);
  testing::write_file(saves / name / "level.dat", "level");
}

// mods: A.JAR, b.jar, c.jar.disabled and a folder d.jar; saves: world1,
// World2, backup (no level.dat), a file, and a folder whose level.dat is a folder.
void fill_game_folder(const fs::path& game) {
  // A folder with a jar name, to go with the two jar files and the disabled one: four entries, of
  // which the tests expect three to be counted.
  fs::create_directories(game / "mods" / "d.jar");
  for (const char* name : {"A.JAR", "b.jar", "c.jar.disabled"}) testing::write_file(game / "mods" / name, "jar");
  add_world(game / "saves", "world1");
  add_world(game / "saves", "World2");
  fs::create_directories(game / "saves" / "backup");
  // Here level.dat exists but is a folder, so a check for mere existence would wrongly list a
  // third world.
  fs::create_directories(game / "saves" / "odd" / "level.dat");
  testing::write_file(game / "saves" / "notes.txt", "x");
}

TEST(InstanceInspection, InstanceWithPackFileReadsItsGameFolder) {
  TempDir dir;
  const fs::path root = dir.path() / "Alpha";
  testing::write_file(root / "mmc-pack.json", kPack);
  fill_game_folder(root / ".minecraft");
  // With a .minecraft folder present, the root's own mods folder must not count: adding it would
  // give 4 mods, reading it instead would give 1.
  testing::write_file(root / "mods" / "ignored.jar", "jar");

  auto scan = inspect_instance_folder(root.string());
  ASSERT_TRUE(scan) << scan.error();
  const std::string saves = (root / ".minecraft" / "saves").string();
  // Comparing the whole record also catches extra fields. World2 comes before world1 although it
  // was created second, because a capital W sorts before a small w in byte order.
  EXPECT_EQ(contract::record_json(*scan), json::Json({{"neoforgeVersion", "21.1.77"},
                                                      {"minecraftVersion", "1.21.1"},
                                                      {"clientInstance", true},
                                                      {"worldCandidates",
                                                       {{{"name", "World2"}, {"path", saves + "/World2"}},
                                                        {{"name", "world1"}, {"path", saves + "/world1"}}}},
                                                      {"modCount", 3}}));

  // The .minecraft folder given as the root: the pack file one level up.
  auto inner = inspect_instance_folder((root / ".minecraft").string());
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(inner->neoforge_version, "21.1.77");
  EXPECT_EQ(inner->mod_count, 3u);
  EXPECT_EQ(inner->world_candidates.size(), 2u);
}

// A pack file that cannot be used leaves both versions null but does not fail the scan. A later
// matching entry replaces an earlier one even when its own version is unusable: 21.1.1 followed by
// the number 21, or by no version at all, gives null and not 21.1.1.
TEST(InstanceInspection, PackFileRules) {
  struct Case {
    std::string what;
    std::string pack;
    // Held as JSON so that nullptr can stand for an expected null next to expected texts.
    json::Json neoforge;
    json::Json minecraft;
  };
  const std::vector<Case> cases = {
      {"byte-order mark", std::string("\xEF\xBB\xBF") + kPack, nullptr, nullptr},
      {"text after the document", std::string(kPack) + "x", nullptr, nullptr},
      {"not JSON", "{", nullptr, nullptr},
      {"later version not a text",
       R"({"components":[{"uid":"net.neoforged","version":"21.1.1"},{"uid":"net.neoforged","version":21}]})", nullptr,
       nullptr},
      {"later version missing",
       R"({"components":[{"uid":"net.neoforged","version":"21.1.1"},{"uid":"net.neoforged"}]})", nullptr, nullptr},
      {"components not a list", R"({"components":{"uid":"net.neoforged","version":"1"}})", nullptr, nullptr},
      {"white space around", std::string(" \n") + kPack + "\n", "21.1.77", "1.21.1"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no pack file is left over from the one before.
    TempDir dir;
    testing::write_file(dir.path() / "mmc-pack.json", c.pack);
    auto scan = inspect_instance_folder(dir.path().string());
    ASSERT_TRUE(scan) << c.what;
    const json::Json reply = contract::record_json(*scan);
    EXPECT_EQ(reply["neoforgeVersion"], c.neoforge) << c.what;
    EXPECT_EQ(reply["minecraftVersion"], c.minecraft) << c.what;
    // No .minecraft folder: nothing else found.
    EXPECT_EQ(reply["modCount"], 0) << c.what;
    EXPECT_EQ(reply["clientInstance"], false) << c.what;
  }
}

TEST(InstanceInspection, ClientInstanceAndStandaloneFolders) {
  TempDir dir;
  const fs::path game = dir.path() / "game";
  fill_game_folder(game);
  auto standalone = inspect_instance_folder(game.string());
  ASSERT_TRUE(standalone);
  // Without a pack file there is no version to report, yet the folder is still recognised as a
  // client by its content.
  EXPECT_FALSE(standalone->neoforge_version);
  EXPECT_TRUE(standalone->client_instance);

  // A server jar in the game folder rules out a client, and its extension is matched without
  // regard to case.
  testing::write_file(game / "server.JAR", "jar");
  EXPECT_FALSE(inspect_instance_folder(game.string())->client_instance);
  // The server jar has to go first; otherwise the next expectation would hold because of it and
  // not because of the mods.
  fs::remove(game / "server.JAR");
  // Only c.jar.disabled stays in mods after these removals. The worlds are still there, so this
  // shows that worlds and a disabled mod do not make a client instance.
  for (const char* name : {"A.JAR", "b.jar"}) fs::remove(game / "mods" / name);
  fs::remove(game / "mods" / "d.jar");
  EXPECT_FALSE(inspect_instance_folder(game.string())->client_instance);
}

TEST(InstanceInspection, RootMustBeAFolder) {
  TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  // The path is appended as given, so an empty one leaves the message ending in a colon and a
  // space.
  EXPECT_EQ(inspect_instance_folder("").error(), "instance folder does not exist: ");
  EXPECT_EQ(inspect_instance_folder((dir.path() / "file").string()).error(),
            "instance folder does not exist: " + (dir.path() / "file").string());
}

}  // namespace
}  // namespace vrl::pregen
