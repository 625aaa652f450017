// A registered world root that is a symbolic link: the user's own link to a
// world kept on another disk is that world for every operation, as a folder
// would be; another user's link, which could be made to name any world, is
// never followed by a reset or a restore.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/chunk_presence.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/chunk_restore.h"
#include "pregen/chunks/tests/region_world_fixture.h"
#include "pregen/runner/runtime_job.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::plenty_of_space;
using testing::RegionWorldFixture;
using vrl::testing::files_below;

constexpr uid_t kAnotherUser = 65534;

std::string another_users_link(const fs::path& root) {
  return root.string() +
         " is a symbolic link that belongs to another user; refusing to follow it; register the folder it points to "
         "instead";
}

TEST(LinkedWorldRoot, TheUsersOwnLinkIsTheWorldForInspectionStagingResetAndRestore) {
  const std::vector<ChunkCoordinate> chunks = {{0, 0}, {5, 7}};
  // The link's text as the user wrote it: absolute, or relative to the server folder.
  for (const fs::path& link_text : {fs::path(), fs::path("../disk/world")}) {
    SCOPED_TRACE(link_text.empty() ? "absolute link" : "relative link");
    RegionWorldFixture fixture;
    fixture.add_regions({"r.0.0.mca"});
    const fs::path elsewhere = fixture.keep_world_behind_link(link_text);

    auto presence = inspect_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld", chunks);
    ASSERT_TRUE(presence) << presence.error();
    EXPECT_EQ(*presence, (std::vector<ChunkPresence>{{0, 0, true, true, true}, {5, 7, true, true, true}}));
    auto staged = write_runtime_job(fixture.app, "p1", fixture.job());
    EXPECT_TRUE(staged) << staged.error();

    auto reset =
        reset_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld", "op-1", chunks, {}, plenty_of_space());
    ASSERT_TRUE(reset) << reset.error();
    for (const auto& [relative, bytes] : fixture.originals) {
      EXPECT_EQ(testing::content_of(elsewhere / relative), fixture.expected_reset(relative, chunks)) << relative;
    }
    EXPECT_EQ(reset->world_fingerprint, fixture.profile["fingerprint"].get<std::string>());

    auto restored = restore_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld", "op-1");
    ASSERT_TRUE(restored) << restored.error();
    fixture.expect_originals();
    EXPECT_TRUE(fs::is_symlink(fixture.world)) << "the link stays as the user made it";
  }
}

// The link is the user's own until another user's link stands in its place;
// then a reset and a restore stop before they lock, read or write anything
// of the world it names.
TEST(LinkedWorldRoot, AnotherUsersLinkIsRefusedByNameAndItsWorldIsLeftAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link that belongs to another user";
  RegionWorldFixture fixture;
  fixture.add_regions({"r.0.0.mca"});
  const fs::path elsewhere = fixture.keep_world_behind_link();
  ASSERT_TRUE(reset_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld", "op-1", {{0, 0}}, {},
                                             plenty_of_space()));
  ASSERT_EQ(::lchown(fixture.world.c_str(), kAnotherUser, kAnotherUser), 0);
  const auto before = files_below(elsewhere);

  const Status reset = testing::status_of(reset_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld",
                                                                         "op-2", {{0, 0}}, {}, plenty_of_space()));
  const Status restored = restore_managed_dimension_chunks(fixture.app, "p1", "minecraft:overworld", "op-1");
  EXPECT_EQ(reset ? std::string("reset") : reset.error(), another_users_link(fixture.world));
  EXPECT_EQ(restored ? std::string("restored") : restored.error(), another_users_link(fixture.world));
  EXPECT_EQ(files_below(elsewhere), before);
  EXPECT_FALSE(fs::exists(fixture.package("op-2")));
}

}  // namespace
}  // namespace vrl::pregen
