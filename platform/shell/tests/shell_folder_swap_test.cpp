// A folder built beside its target takes the target's place in one step.
#include "platform/shell/folder_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(FolderSwap, TheStagedFolderTakesTheTargetsPlace) {
  vrl::testing::TempDir dir;
  const fs::path target = dir.path() / "collection";
  const fs::path staged = dir.path() / "collection.staging";

  // No target yet: the staged folder is renamed into place.
  write(staged / "mods" / "a.jar", "a");
  ASSERT_TRUE(swap_in_folder(staged, target));
  EXPECT_EQ(read_file(target / "mods" / "a.jar"), "a");
  EXPECT_FALSE(fs::exists(staged));

  // An existing target: the two swap, the old content waits at the staged name.
  write(staged / "mods" / "b.jar", "b");
  ASSERT_TRUE(swap_in_folder(staged, target));
  EXPECT_EQ(read_file(target / "mods" / "b.jar"), "b");
  EXPECT_FALSE(fs::exists(target / "mods" / "a.jar"));
  EXPECT_EQ(read_file(staged / "mods" / "a.jar"), "a");
}

TEST(FolderSwap, AFailedSwapLeavesBothAsTheyWere) {
  vrl::testing::TempDir dir;
  const fs::path target = dir.path() / "collection";
  write(target / "mods" / "a.jar", "a");
  auto swapped = swap_in_folder(dir.path() / "never-built", target);
  ASSERT_FALSE(swapped.has_value());
  EXPECT_EQ(swapped.error(), "No such file or directory");
  EXPECT_EQ(read_file(target / "mods" / "a.jar"), "a");
  EXPECT_FALSE(fs::exists(dir.path() / "never-built"));
}

}  // namespace
}  // namespace vrl::shell
