/*
 * Checks reading and writing of the EULA acceptance in a server's eula.txt. The reading rule is
 * tested on bare files, while the other tests go through a registered profile, whose serverRoot
 * decides where eula.txt is. Reading treats a missing file or folder as not accepted, whereas
 * accepting reports an error when the server folder is gone.
 */
#include "pregen/runner/pregen_eula.h"

#include <gtest/gtest.h>

#include <vector>

#include "contract/command_types_json.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;
using testing::write_file;
using vrl::testing::read_file;
using vrl::testing::TempDir;

TEST(PregenEula, ReadingRule) {
  struct Case {
    std::string content;
    bool accepted;
  };
  // One line must equal eula=true once trimmed and compared without case. Trimming covers the
  // ideographic and no-break spaces too, but blanks around the equals sign or a trailing remark
  // break the match. An earlier eula=false does not block a later acceptance, while a byte that is
  // not UTF-8 voids the whole file.
  const std::vector<Case> cases = {
      {"eula=false\n  EULA=TRUE  \n", true},
      {"eula=true", true},
      {"# comment\r\neula=true\r\n", true},
      {"\t\xE3\x80\x80"
       "eula=true\xC2\xA0\n",
       true},
      {"eula=false\n", false},
      {"eula = true\n", false},
      {"eula=true # yes\n", false},
      {"#eula=true\n", false},
      {"eula=truely\n", false},
      {"", false},
      {"eula=true\n\xFF\n", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / "eula.txt", c.content);
    EXPECT_EQ(read_eula_accepted(dir.path() / "eula.txt"), c.accepted) << c.content;
  }
  TempDir dir;
  EXPECT_FALSE(read_eula_accepted(dir.path() / "eula.txt"));
  EXPECT_FALSE(read_eula_accepted(dir.path() / "missing" / "eula.txt"));
}

TEST(PregenEula, AcceptanceWritesExactlyThreeLines) {
  ManagedWorldFixture fixture;
  write_file(fixture.server / "eula.txt", "eula=false\nsomething else\nand more\nlines\n");
  auto before = read_pregen_eula_state(fixture.app, "p1");
  ASSERT_TRUE(before) << before.error();
  EXPECT_FALSE(before->accepted);
  EXPECT_EQ(before->path, fixture.server / "eula.txt");
  auto accepted = accept_pregen_eula(fixture.app, "p1");
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_TRUE(accepted->accepted);
  EXPECT_EQ(contract::record_json(*accepted).dump(),
            R"({"accepted":true,"path":")" + (fixture.server / "eula.txt").string() + "\"}");
  // The four old lines are gone: acceptance replaces the file and does not append to it or edit
  // it.
  EXPECT_EQ(read_file(fixture.server / "eula.txt"),
            "# Accepted through VEYRA Relief Lab by the operator.\n"
            "# https://" +
                std::string(minecraft_eula_host()) +
                "/MinecraftEULA\n"
                "eula=true\n");
  EXPECT_TRUE(read_pregen_eula_state(fixture.app, "p1")->accepted);
}

TEST(PregenEula, MissingServerFolder) {
  ManagedWorldFixture fixture;
  // The world stays registered outside the deleted server folder.
  fs::rename(fixture.world, fixture.dir.path() / "world");
  // With the world outside the server root, the profile must also be marked external; otherwise
  // the profile rules would refuse it before the missing folder is reached.
  fixture.profile["worldRoot"] = (fixture.dir.path() / "world").string();
  fixture.profile["externalWorld"] = true;
  fixture.save();
  fs::remove_all(fixture.server);
  auto state = read_pregen_eula_state(fixture.app, "p1");
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->accepted);
  EXPECT_EQ(state->path, fixture.server / "eula.txt");
  auto accepted = accept_pregen_eula(fixture.app, "p1");
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error(), "managed server folder is missing");
  // A refused acceptance must not recreate the server folder just to hold the file.
  EXPECT_FALSE(fs::exists(fixture.server));
  EXPECT_EQ(accept_pregen_eula(fixture.app, "nobody").error(), "managed world profile is not registered");
}

}  // namespace
}  // namespace vrl::pregen
