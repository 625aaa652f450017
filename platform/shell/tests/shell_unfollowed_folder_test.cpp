/*
 * Builds one folder with three files next to a plain file, a link to that folder and a link to
 * nothing, then opens each by path. Three outcomes are told apart: an open folder, an error for a
 * link, and an empty optional without error.
 */
#include "platform/shell/unfollowed_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;

TEST(UnfollowedFolder, AFolderOpensALinkIsRefusedAndAnythingElseIsNone) {
  vrl::testing::TempDir root;
  const fs::path folder = root.path() / "folder";
  fs::create_directories(folder);
  for (const char* name : {"a", "b", "c"}) std::ofstream(folder / name) << "x";
  std::ofstream(root.path() / "file") << "a file where the folder belongs";
  fs::create_directory_symlink(folder, root.path() / "linked");
  fs::create_directory_symlink(root.path() / "missing", root.path() / "dangling");

  auto opened = open_unfollowed_folder(folder);
  ASSERT_TRUE(opened && *opened);
  auto names = entry_names(**opened, 8);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // Three names are there, so a limit of 2 has to cut the listing short.
  EXPECT_EQ(entry_names(**opened, 2).size(), 2u);
  EXPECT_EQ(entry_names(**opened, 8).size(), 3u) << "each listing starts afresh";

  // The dangling link is refused like the other, so the link itself is examined, not its target.
  for (const char* name : {"linked", "dangling"}) {
    auto refused = open_unfollowed_folder(root.path() / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), (root.path() / name).string() + " is a symbolic link; refusing to follow it");
  }
  for (const char* name : {"missing", "file"}) {
    auto none = open_unfollowed_folder(root.path() / name);
    ASSERT_TRUE(none) << name;
    EXPECT_FALSE(*none) << name;
  }
}

}  // namespace
}  // namespace vrl::shell
