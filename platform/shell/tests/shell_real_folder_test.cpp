#include "platform/shell/real_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;

// What the walk below a root finds, in both modes: made or left folders,
// a link at any depth refused by its own path (a link to nothing too), a
// file in the way refused with the system's text.
TEST(RealFolderBeneath, EveryFolderBelowTheRootIsLookedAtByItsOwnName) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root, const fs::path& outside)> plant;
    MissingFolders missing;
    std::string error;  // "" when the folder is answered; "LINK <relative>" for a refused link
    bool made;          // a/b exists as a real folder afterwards
  };
  const std::vector<Case> cases = {
      {"nothing there, made", [](const fs::path&, const fs::path&) {}, MissingFolders::make, "", true},
      {"nothing there, left", [](const fs::path&, const fs::path&) {}, MissingFolders::leave, "", false},
      {"both there", [](const fs::path& root, const fs::path&) { fs::create_directories(root / "a/b"); },
       MissingFolders::leave, "", true},
      {"a link at the first folder",
       [](const fs::path& root, const fs::path& outside) { fs::create_directory_symlink(outside, root / "a"); },
       MissingFolders::make, "LINK a", false},
      {"a link at the last folder",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directory(root / "a");
         fs::create_directory_symlink(outside, root / "a/b");
       },
       MissingFolders::leave, "LINK a/b", false},
      {"a link to nothing",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directory_symlink(outside / "gone", root / "a");
       },
       MissingFolders::make, "LINK a", false},
      {"a file in the way", [](const fs::path& root, const fs::path&) { std::ofstream(root / "a") << "file"; },
       MissingFolders::make, "Not a directory", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    c.plant(root, outside);
    auto folder = real_folder_beneath(root, "a/b", c.missing);
    if (c.error.empty()) {
      ASSERT_TRUE(folder) << c.what << ": " << folder.error();
      EXPECT_EQ(*folder, root / "a/b") << c.what;
    } else if (c.error.starts_with("LINK ")) {
      EXPECT_EQ(folder ? "answered" : folder.error(),
                (root / c.error.substr(5)).string() + " is a symbolic link; refusing to follow it")
          << c.what;
    } else {
      EXPECT_EQ(folder ? "answered" : folder.error(), c.error) << c.what;
    }
    EXPECT_EQ(fs::is_directory(fs::symlink_status(root / "a/b")), c.made) << c.what;
    EXPECT_TRUE(fs::is_empty(outside)) << c.what << ": nothing is made through a link";
  }
}

}  // namespace
}  // namespace vrl::shell
