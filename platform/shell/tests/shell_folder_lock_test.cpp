/*
 * Checks that lock_folder makes missing folders, grants one holder at a time even within a
 * process, and tells a held folder from one it cannot lock.
 */
#include "platform/shell/folder_lock.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

TEST(FolderLock, OneHolderAtATimeAndTheFolderGainsNoFile) {
  vrl::testing::TempDir dir;
  const auto folder = dir.path() / "settings" / "nested";
  {
    auto first = lock_folder(folder);
    ASSERT_TRUE(first) << first.error().cause;
    auto second = lock_folder(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, FolderLockFailure::held_elsewhere);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  EXPECT_TRUE(lock_folder(folder)) << "released with its holder";

  // A regular file at the path must read as unavailable, not as held by someone else.
  std::ofstream(dir.path() / "file") << "a file where the folder belongs";
  auto blocked = lock_folder(dir.path() / "file");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, FolderLockFailure::unavailable);
}

}  // namespace
}  // namespace vrl::shell
