/*
 * Checks that removing a folder tree keeps to a limit on entries and on depth, and that symbolic
 * links are not followed. Both tests build real trees in a temporary folder and remove them
 * through a handle on the parent folder, first with room to spare, then with a limit or a link in
 * the way.
 */
#include "platform/shell/bounded_removal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;

// The parent folders come first, because an ofstream creates none and would fail silently.
void write_text(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// `folder` removed through the folder above it, held open.
Status remove_beneath(const fs::path& folder, RemovalBudget budget) {
  auto parent = HeldFolder::open(folder.parent_path());
  EXPECT_TRUE(parent) << folder;
  return remove_folder_within(*parent, folder.filename(), budget);
}

// Six entries lie beneath the folder (a, b, c.txt, d.txt and two links), within the 8 allowed, and
// b is 2 folders deep, just at the limit.
TEST(BoundedRemoval, RemovesATreeWithinItsBudgetWithoutFollowingALink) {
  vrl::testing::TempDir root;
  const fs::path folder = root.path() / "left";
  const fs::path outside = root.path() / "outside";
  write_text(outside / "keep.txt");
  write_text(folder / "a" / "b" / "c.txt");
  write_text(folder / "d.txt");
  fs::create_directory_symlink(outside, folder / "a" / "to-outside");
  fs::create_symlink(outside / "keep.txt", folder / "to-file");
  ASSERT_TRUE(remove_beneath(folder, {8, 2}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(BoundedRemoval, PastItsBudgetOrGivenALinkItStopsAndSaysWhere) {
  vrl::testing::TempDir root;
  const fs::path folder = root.path() / "left";
  write_text(folder / "a" / "b" / "c" / "d.txt");
  const fs::path crowded = root.path() / "crowded";
  for (int i = 0; i < 5; ++i) write_text(crowded / std::to_string(i));
  fs::create_directory_symlink(crowded, root.path() / "linked");
  struct Case {
    fs::path folder;
    RemovalBudget budget;
    std::string fault;
  } cases[] = {
      {folder, {16, 2}, (folder / "a" / "b" / "c").string() + " lies more than 2 folders deep"},
      {crowded, {4, 1}, crowded.string() + " holds more than 4 entries"},
      {root.path() / "linked", {16, 2}, (root.path() / "linked").string() + ": Not a directory"},
  };
  for (const auto& c : cases) {
    auto removed = remove_beneath(c.folder, c.budget);
    ASSERT_FALSE(removed) << c.folder;
    EXPECT_EQ(removed.error(), c.fault);
  }
  EXPECT_TRUE(fs::exists(folder / "a" / "b" / "c" / "d.txt"));
  // Five files against a limit of 4: all are still there, so nothing was deleted before the
  // refusal, nor through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(crowded), fs::directory_iterator()), 5);
}

}  // namespace
}  // namespace vrl::shell
