/*
 * Builds a server folder in a temporary directory and checks which entries the scan offers as
 * worlds, server jars, pregen artifacts and Java programs. The tree mixes entries that belong in a
 * list with near misses, and each list is compared whole, order included.
 */
#include "pregen/documents/server_folder_scan.h"

#include <gtest/gtest.h>

#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using vrl::testing::TempDir;
using Names = std::vector<std::string>;

TEST(ServerFolderScan, CandidatesInByteOrder) {
  TempDir dir;
  const fs::path server = dir.path() / "server";
  write_file(server / "world" / "level.dat", "x");
  // This folder has no level.dat, so it is not a world candidate.
  fs::create_directories(server / "world_nether");
  for (auto name : {"server.jar", "neoforge-21.1.77-installer.jar", "Server.JAR", "notes.txt"}) {
    write_file(server / name, "x");
  }
  // A folder named like a jar must stay out of the server jars, yet x-pregen.jar below, also a
  // folder, is expected among the artifacts.
  fs::create_directories(server / "folder.jar");
  // The match on "pregen" ignores case and looks only directly inside mods, so sub/deep-pregen.jar
  // is left out.
  for (auto name : {"veyra_pregen-neoforge-0.1.0.jar", "MyPregenTools.JAR", "other-mod.jar", "sub/deep-pregen.jar"}) {
    write_file(server / "mods" / name, "x");
  }
  fs::create_directories(server / "mods" / "x-pregen.jar");
  const fs::path java_home = dir.path() / "jdk";
  write_file(java_home / "bin" / "java", "#!");

  auto scan = inspect_server_folder(server, {.java_home = java_home.string()});
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_EQ(scan->world_candidates, Names{"world"});
  // Byte order puts upper case first: S is 0x53, n is 0x6E and s is 0x73.
  EXPECT_EQ(scan->jar_candidates, (Names{"Server.JAR", "neoforge-21.1.77-installer.jar", "server.jar"}));
  EXPECT_EQ(scan->artifact_candidates,
            (Names{"mods/MyPregenTools.JAR", "mods/veyra_pregen-neoforge-0.1.0.jar", "mods/x-pregen.jar"}));
  EXPECT_EQ(scan->java_candidates, Names{(java_home / "bin" / "java").string()});

  EXPECT_TRUE(inspect_server_folder(server, {.java_home = (dir.path() / "nojdk").string()})->java_candidates.empty());
  EXPECT_TRUE(inspect_server_folder(server, {})->java_candidates.empty());
  EXPECT_EQ(inspect_server_folder(server / "server.jar", {}).error(),
            "Server folder does not exist: " + (server / "server.jar").string());
  EXPECT_EQ(inspect_server_folder(dir.path() / "none", {}).error(),
            "Server folder does not exist: " + (dir.path() / "none").string());
}

}  // namespace
}  // namespace vrl::pregen
