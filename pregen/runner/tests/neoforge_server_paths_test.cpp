/*
 * Checks how a NeoForge version string and an instance root become server folder paths. The
 * version check comes first, and resolve_provision_paths applies it before it looks at the root.
 * Resolution then reads the disk and picks a folder: a per-version one by default, or a single
 * shared one once that holds the launch-arguments file. install_marker creates that file, so the
 * last test can move step by step from nothing installed to both folders installed.
 */
#include "pregen/runner/neoforge_server_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;

// Makes a server folder count as installed for this version: the launch-arguments file at the path
// derived from the version is enough, whatever else the folder lacks.
void install_marker(const fs::path& server, const std::string& version) {
  testing::write_file(server / neoforge_launch_args_file(version), "-cp x Main\n");
}

TEST(NeoforgeServerPaths, VersionRule) {
  // An empty message means the version is accepted. Letters, digits, dots and hyphens pass, but a
  // name made only of dots does not, since the version becomes a folder name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"21.1.77", ""},
      {"1.2.3-beta", ""},
      {"ABC-rc1", ""},
      {"1+2", "unsupported NeoForge version: 1+2"},
      {"1_2", "unsupported NeoForge version: 1_2"},
      {"1/2", "unsupported NeoForge version: 1/2"},
      {"1 2", "unsupported NeoForge version: 1 2"},
      {"21.\u00e9", "unsupported NeoForge version: 21.\u00e9"},
      {".", "unsupported NeoForge version: ."},
      {"..", "unsupported NeoForge version: .."},
      {"", "unsupported NeoForge version: "},
  };
  for (const auto& [version, message] : cases) {
    auto checked = check_neoforge_version(version);
    EXPECT_EQ(checked ? std::string() : checked.error(), message) << version;
  }
}

TEST(NeoforgeServerPaths, InspectionRefusalsInOrder) {
  // The first row has both a bad version and a relative root, and the version message wins, which
  // fixes the order of the checks.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"relative/Alpha", "1+2"}, "unsupported NeoForge version: 1+2"},
      {{"/packs/Alpha", ".."}, "unsupported NeoForge version: .."},
      {{"relative/Alpha", "21.1.1"}, "instance root must be absolute"},
      {{"/", "21.1.1"}, "instance root has no parent"},
      {{"/packs/Alpha/..", "21.1.1"}, "instance root has no folder name"},
  };
  for (const auto& [input, message] : cases) {
    auto found = resolve_provision_paths(input.first, input.second);
    ASSERT_FALSE(found) << input.first;
    EXPECT_EQ(found.error(), message) << input.first;
  }
}

TEST(NeoforgeServerPaths, PrefersAnInstalledSingleServerFolder) {
  TempDir dir;
  const fs::path packs = dir.path() / "Packs";
  const fs::path per_version = packs / "Alpha-pregen-servers" / "neoforge-21.1.77";
  // A trailing slash on the root must not change the sibling folder's name.
  for (const std::string& root : {(packs / "Alpha").string(), (packs / "Alpha").string() + "/"}) {
    auto nothing = resolve_provision_paths(root, "21.1.77");
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(contract::record_json(*nothing), json::Json({{"serverRoot", per_version.string()},
                                                           {"launchArgsFile", nullptr},
                                                           {"neoforgeVersion", "21.1.77"},
                                                           {"installed", false}}));
  }
  // Resolving a path only looks; it must leave no folder behind.
  EXPECT_FALSE(fs::exists(packs));

  install_marker(per_version, "21.1.77");
  EXPECT_EQ(resolve_provision_paths((packs / "Alpha").string(), "21.1.77")->server_root, per_version.string());
  // A marker that is a folder does not count.
  fs::create_directories(packs / "Alpha-pregen-server" / neoforge_launch_args_file("21.1.77"));
  EXPECT_EQ(resolve_provision_paths((packs / "Alpha").string(), "21.1.77")->server_root, per_version.string());
  fs::remove_all(packs / "Alpha-pregen-server");
  install_marker(packs / "Alpha-pregen-server", "21.1.77");
  auto single = resolve_provision_paths((packs / "Alpha").string(), "21.1.77");
  EXPECT_EQ(contract::record_json(*single),
            json::Json({{"serverRoot", (packs / "Alpha-pregen-server").string()},
                        {"launchArgsFile", "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt"},
                        {"neoforgeVersion", "21.1.77"},
                        {"installed", true}}));
  // The folder just resolved as installed is not found when the last argument is true.
  EXPECT_FALSE(find_installed_neoforge(packs / "Alpha-pregen-server", "21.1.77", true));
}

}  // namespace
}  // namespace vrl::pregen
