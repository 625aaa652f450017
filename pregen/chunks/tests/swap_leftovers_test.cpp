/*
 * The tests put files on disk as a broken-off swap would leave them and check how they are found
 * and cleared. dimension_swap_leftovers only looks, and answers the live files concerned;
 * recover_managed_world_swaps takes the app folder, goes through the registered worlds and puts
 * their files right. anvil_siblings gives the backup and temp names beside a live file, and the
 * fixture keeps the original bytes to compare with. Recovery answers a list of failures, which
 * tells a world it could not look into from one whose leftovers it had to leave.
 */
#include "pregen/chunks/swap_leftovers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/anvil_activation.h"
#include "pregen/chunks/reset_journal.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::RegionWorldFixture;
using testing::write_file;
using vrl::testing::read_file;

// What kills in the middle of swaps leave, as found when the program
// starts: an earlier build's region file moved away, a candidate, a stale
// previous copy, and a journal moved away. Answers the leftovers' names.
std::vector<fs::path> leave_interrupted_swaps(RegionWorldFixture& world) {
  // Must come before the renames and writes below: it records the original bytes of all six files
  // (two names in three folders), which expect_originals later compares with.
  world.add_regions({"r.0.0.mca", "r.-1.2.mca"});
  const fs::path moved_away = world.world / "region/r.0.0.mca";
  const fs::path with_candidate = world.world / "entities/r.-1.2.mca";
  const fs::path with_previous = world.world / "poi/r.0.0.mca";
  // The live file is now missing and the backup is its only copy, so recovery has to move it back,
  // not delete it.
  fs::rename(moved_away, anvil_siblings(moved_away).backup);
  write_file(anvil_siblings(with_candidate).temp, "candidate");
  // Here the live file is still in place, so a backup of the same kind is out of date and has to
  // go.
  write_file(anvil_siblings(with_previous).backup, "stale");
  // The journal lies under the app folder, not in the world, so a search of the dimension does not
  // find it while recovery has to.
  const fs::path journal = world.package("op-1") / "journal.json";
  write_file(anvil_siblings(journal).backup, reset_journal_text("op-1", ResetJournalState::resetting, {}));
  return {anvil_siblings(moved_away).backup, anvil_siblings(with_candidate).temp, anvil_siblings(with_previous).backup,
          anvil_siblings(journal).backup};
}

TEST(SwapLeftovers, FoundByTheLiveFileTheyBelongTo) {
  RegionWorldFixture world;
  leave_interrupted_swaps(world);
  // The suffix alone is not enough: what precedes it must be a region file name, so this file is
  // not reported.
  write_file(world.world / "region/notes.veyra-previous", "not a region file");
  auto found = dimension_swap_leftovers(testing::held_dimension(world.world));
  ASSERT_TRUE(found) << found.error();
  // The answer holds live paths in sorted order, not the leftovers' own names. region/r.0.0.mca is
  // listed although at this moment only its backup exists.
  EXPECT_EQ(*found, (std::vector<fs::path>{world.world / "entities/r.-1.2.mca", world.world / "poi/r.0.0.mca",
                                           world.world / "region/r.0.0.mca"}));
  // A dimension folder that does not exist has no leftovers; that is an empty answer, not an
  // error.
  EXPECT_EQ(dimension_swap_leftovers(testing::held_dimension(world.dir.path(), "nowhere")).value(),
            std::vector<fs::path>{});
}

TEST(SwapLeftovers, AtStartEveryManagedWorldIsPutRight) {
  RegionWorldFixture world;
  const auto leftovers = leave_interrupted_swaps(world);
  EXPECT_EQ(recover_managed_world_swaps(world.app), std::vector<SwapRecoveryFailure>{});
  // Shows both outcomes at once: the moved file is back, and neither "candidate" nor "stale" has
  // replaced a live file.
  world.expect_originals();
  for (const auto& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
  // The journal had only its backup, so it must be back under its live name with the same text.
  EXPECT_EQ(read_file(world.package("op-1") / "journal.json"),
            reset_journal_text("op-1", ResetJournalState::resetting, {}));
}

// A world that a game holds, or that is no longer the registered one, is
// not written; each gives one failure for the warning.
TEST(SwapLeftovers, AWorldThatCannotBeWrittenIsLeftAsItIs) {
  struct Case {
    const char* what;
    void (*arrange)(RegionWorldFixture& world, int& held);
    std::string cause_start;
  };
  const Case cases[] = {
      {"running",
       [](RegionWorldFixture& world, int& held) {
         // The descriptor is handed out through `held`, because the lock lasts only while it stays
         // open.
         held = ::open((world.world / "session.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
         struct flock whole {};
         whole.l_type = F_WRLCK;
         whole.l_whence = SEEK_SET;
         // An open file description lock also conflicts with other descriptors in this same
         // process. A plain F_SETLK lock would not, so it could not play the part of a running
         // game here. The zeroed struct gives a length of 0, which covers the whole file, and the
         // pid of 0 that this command requires.
         ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
       },
       "managed world appears to be running; session.lock is held"},
      {"another world",
       [](RegionWorldFixture& world, int&) {
         world.profile["fingerprint"] = std::string(64, '0');
         // Recovery is given only the app folder, so the changed fingerprint has to be on disk to
         // count.
         world.save();
       },
       "managed world fingerprint changed: expected " + std::string(64, '0') + ", actual "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegionWorldFixture world;
    leave_interrupted_swaps(world);
    int held = -1;
    c.arrange(world, held);
    auto failures = recover_managed_world_swaps(world.app);
    // One failure stands for the whole world, although it has several leftovers. The assertion
    // also guards the index below.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].fault, SwapRecoveryFault::left_as_they_are);
    EXPECT_EQ(failures[0].profile_id, "p1");
    // Only the start is compared, since the fingerprint text goes on with the actual value.
    EXPECT_TRUE(failures[0].cause.starts_with(c.cause_start)) << failures[0].cause;
    // The region file stays missing and its backup keeps the only copy, so a later start can still
    // restore it.
    EXPECT_FALSE(fs::exists(world.world / "region/r.0.0.mca"));
    EXPECT_EQ(read_file(anvil_siblings(world.world / "region/r.0.0.mca").backup),
              world.originals.at("region/r.0.0.mca"));
    EXPECT_EQ(read_file(anvil_siblings(world.world / "poi/r.0.0.mca").backup), "stale");
    // Closed only after the checks, so the lock is held throughout the recovery.
    if (held >= 0) ::close(held);
  }
}

TEST(SwapLeftovers, AWorldWithoutLeftoversIsNotLocked) {
  RegionWorldFixture world;
  world.add_regions({"r.0.0.mca"});
  EXPECT_EQ(recover_managed_world_swaps(world.app), std::vector<SwapRecoveryFailure>{});
  // Taking the lock creates session.lock when it is missing, so its absence shows that the lock
  // was never taken.
  EXPECT_FALSE(fs::exists(world.world / "session.lock"));
}

// A world whose root is the user's own link is looked into through it, as a
// reset does: its leftovers are put right, and without any there is nothing
// to say.
TEST(SwapLeftovers, AWorldRootThatIsTheUsersOwnLinkIsLookedThrough) {
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "with leftovers" : "without leftovers");
    RegionWorldFixture world;
    const auto leftovers = interrupted ? leave_interrupted_swaps(world) : std::vector<fs::path>{};
    if (!interrupted) world.add_regions({"r.0.0.mca"});
    // Done after the leftovers are made, so they move along with the world. The paths noted
    // earlier still reach them through the link, and so does expect_originals.
    const fs::path elsewhere = world.keep_world_behind_link();
    EXPECT_EQ(recover_managed_world_swaps(world.app), std::vector<SwapRecoveryFailure>{});
    world.expect_originals();
    for (const auto& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
    EXPECT_EQ(fs::exists(elsewhere / "session.lock"), interrupted) << "locked only to put something right";
  }
}

// A world that cannot be looked into is reported once, as such: never as
// swaps left as they are, which it may not have.
TEST(SwapLeftovers, AWorldThatCannotBeLookedIntoIsReportedOnceAsSuch) {
  struct Case {
    const char* what;
    void (*arrange)(RegionWorldFixture& world);
    std::string cause;  // "{world}" stands for the world root
  };
  // A vector rather than an array, so that the case needing root can be appended at run time.
  std::vector<Case> cases = {
      {"world folder gone", [](RegionWorldFixture& world) { fs::remove_all(world.world); },
       "managed world identity level.dat is missing"},
      {"region folder a file",
       [](RegionWorldFixture& world) {
         fs::remove_all(world.world / "region");
         write_file(world.world / "region", "not a folder");
       },
       "Not a directory"},
  };
  // Only root can give the link to another user; for anyone else this case is left out.
  if (::geteuid() == 0) {
    cases.push_back({"another user's link",
                     [](RegionWorldFixture& world) {
                       // There are real leftovers behind this link, yet the expected fault is
                       // still could_not_look, because the link is refused before they are seen.
                       leave_interrupted_swaps(world);
                       world.keep_world_behind_link({}, 65534);
                     },
                     "{world} is a symbolic link that belongs to another user; refusing to follow it; register the "
                     "folder it points to instead"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegionWorldFixture world;
    world.add_regions({"r.0.0.mca"});
    // A second dimension beside the first: one report for the world.
    world.profile["dimensions"].push_back({{"dimensionId", "minecraft:the_nether"},
                                           {"regionRoot", "DIM-1/region"},
                                           {"entityRoot", "DIM-1/entities"},
                                           {"poiRoot", "DIM-1/poi"}});
    world.save();
    c.arrange(world);
    std::string cause = c.cause;
    // The world's path differs in each run, so it is filled in here; 7 is the length of "{world}".
    if (cause.starts_with("{world}")) cause.replace(0, 7, world.world.string());
    // Comparing the whole list proves there is exactly one entry, even with two dimensions
    // registered.
    EXPECT_EQ(recover_managed_world_swaps(world.app),
              (std::vector<SwapRecoveryFailure>{{SwapRecoveryFault::could_not_look, "p1", cause}}));
  }
}

}  // namespace
}  // namespace vrl::pregen
