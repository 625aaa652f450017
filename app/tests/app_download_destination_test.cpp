/*
 * Checks that free_download_path turns a suggested name into a bare, unused file name inside the
 * downloads directory.
 */
#include "app/download_destination.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;

TEST(DownloadDestination, SavesUnderAFreeSafeNameInDownloads) {
  vrl::testing::TempDir home;
  const fs::path downloads = home.path() / "Downloads";
  struct Case {
    const char* suggested;
    const char* saved;
  } cases[] = {
      {"vanilla.structurify-draft.json", "vanilla.structurify-draft.json"},
      {"../../etc/passwd", "passwd"},
      {"C:\\temp\\route-a-b.route-output.json", "route-a-b.route-output.json"},
      {"..", "download"},
      {"", "download"},
  };
  // The test never creates downloads but writes into it afterwards, so these calls must make it.
  // Both ".." and "" give download, since returning a path does not reserve it.
  for (const auto& c : cases) {
    auto path = free_download_path(downloads, c.suggested);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, downloads / c.saved) << c.suggested;
  }
  std::ofstream(downloads / "vanilla.structurify-draft.json") << "first";
  // The link's target is missing, so a check that follows links would call -2 free; the link
  // itself must count as taken.
  fs::create_symlink(home.path() / "missing", downloads / "vanilla.structurify-draft-2.json");
  auto next = free_download_path(downloads, "vanilla.structurify-draft.json");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, downloads / "vanilla.structurify-draft-3.json");
}

}  // namespace
}  // namespace vrl::app
