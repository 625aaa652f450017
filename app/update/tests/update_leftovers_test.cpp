/*
 * Sweeps a folder of staging directories and tests which ones go and which stay. Each directory is
 * named after a process id and a number, and it is removed only if that process has ended and
 * nothing else speaks for keeping it: a journal, the session being confirmed, a held lock, too
 * many entries, or being a link. The helpers build such directories with real process ids, and the
 * sweep reports as text what it declined to remove.
 */
#include "app/update/update_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/test_support/test_support.h"

namespace vrl::update {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Looks at the path itself and does not follow a link, so a link counts as present whatever it
// points at.
bool present(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A staging folder as an installation cut short leaves it.
fs::path leave_staging(const fs::path& updates, const std::string& name) {
  // Leaves out `journal.json`, which marks a folder as handed over to the updater; a test adds it
  // where it is wanted.
  const fs::path staging = updates / name;
  write_text(staging / "update.vrlupdate", std::string(4096, 'p'));
  write_text(staging / "package.json", "{}");
  write_text(staging / "payload" / "Relief Lab.exe", "program");
  write_text(staging / "payload" / "Relief Lab Updater.exe", "updater");
  return staging;
}

TEST(UpdateLeftovers, AStagingFolderWhoseProgramIsGoneIsRemovedAndEveryOtherKind) {
  vrl::testing::TempDir local;
  const fs::path updates = local.path() / "updates";
  const std::string gone = std::to_string(vrl::testing::ended_process_id());
  // The parent of the test is alive while the test runs, so its id stands for an installation
  // still under way.
  const std::string running = std::to_string(::getppid());

  const fs::path killed = leave_staging(updates, gone + "-1700000000001");
  // A link inside goes as a link; what it points at stays.
  const fs::path outside = local.path() / "outside";
  write_text(outside / "keep.txt", "mine");
  fs::create_directory_symlink(outside, killed / "payload" / "linked");

  const fs::path installing = leave_staging(updates, running + "-1700000000002");
  const fs::path handed_off = leave_staging(updates, gone + "-1700000000003");
  write_text(handed_off / "journal.json", "{}");
  // Differs from the removed folder only in its number; it stays because its name is passed to the
  // sweep below.
  const fs::path confirming = leave_staging(updates, gone + "-1700000000004");
  const fs::path linked = updates / (gone + "-1700000000005");
  fs::create_directory_symlink(outside, linked);
  const fs::path crowded = leave_staging(updates, gone + "-1700000000006");
  // With the two files and the payload folder this makes 103 entries at the top level, over the
  // limit of 64.
  for (int i = 0; i < 100; ++i) write_text(crowded / ("part-" + std::to_string(i)), "x");
  // Held as an installation holds it, by a process this one cannot see.
  const fs::path held = leave_staging(updates, gone + "-1700000000007");
  // The result must stay in scope until the checks are done, because the lock is what keeps this
  // folder.
  auto lock = hold_staging_folder(held);
  ASSERT_TRUE(lock) << lock.error().cause;
  const fs::path stranger = leave_staging(updates, "notes");

  const auto kept = remove_abandoned_staging(local.path(), gone + "-1700000000004");
  // Only the crowded folder is reported. The others are kept without a word, so a message means
  // that something was left which would otherwise have gone.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], crowded.string() + " holds more than 64 entries");
  EXPECT_FALSE(present(killed));
  EXPECT_EQ(vrl::testing::read_file(outside / "keep.txt"), "mine");
  for (const auto& path : {installing, handed_off, confirming, linked, crowded, held, stranger}) {
    EXPECT_TRUE(present(path)) << path;
  }
  EXPECT_TRUE(present(held / "update.vrlupdate"));
  // The count is taken before anything is deleted, so a folder over the limit stays whole.
  EXPECT_TRUE(present(crowded / "update.vrlupdate"));
}

// A link where the updates folder belongs is not this program's folder:
// nothing in what it points at is removed, and the sweep says why.
TEST(UpdateLeftovers, ALinkInPlaceOfTheUpdatesFolderIsLeftAndNamed) {
  vrl::testing::TempDir local;
  const fs::path elsewhere = local.path() / "elsewhere";
  const fs::path stale_looking = leave_staging(elsewhere, std::to_string(vrl::testing::ended_process_id()) + "-1");
  const fs::path updates = local.path() / "updates";
  fs::create_directory_symlink(elsewhere, updates);

  EXPECT_EQ(remove_abandoned_staging(local.path(), ""),
            std::vector<std::string>{updates.string() + " is a symbolic link; refusing to follow it"});
  EXPECT_TRUE(present(stale_looking / "payload" / "Relief Lab.exe"));
  EXPECT_TRUE(fs::is_symlink(updates));
}

TEST(UpdateLeftovers, NoUpdatesFolderYetIsNothingToDo) {
  vrl::testing::TempDir local;
  EXPECT_TRUE(remove_abandoned_staging(local.path(), "").empty());
  // The sweep must not create the folder it looks for.
  EXPECT_FALSE(fs::exists(local.path() / "updates"));
}

}  // namespace
}  // namespace vrl::update
