/*
 * Checks that temporary manifests land in new files with private permissions below a given folder,
 * and that links planted beforehand are not followed. The first test makes many calls in quick
 * succession; the second prepares a folder link, then a run of file links, and calls once for
 * each. Permissions are read back from the disk through mode_of.
 */
#include "pregen/documents/temp_pregen_manifest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

// lstat looks at the entry itself, so a link would show its own mode and not its target's. The
// mask drops the file type bits, which lets the result be compared with plain values such as 0600.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

TEST(TempPregenManifest, EachCallGetsItsOwnNewFileInPrivateFolders) {
  TempDir temp;
  std::set<fs::path> paths;
  // Many calls fall into one millisecond; none may share a file.
  for (int i = 0; i < 20; ++i) {
    auto path = write_temp_pregen_manifest_in(temp.path(), "text " + std::to_string(i));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_file(*path), "text " + std::to_string(i));
    EXPECT_TRUE(path->filename().string().starts_with("pregen-job-")) << *path;
    EXPECT_EQ(path->extension(), ".json");
    EXPECT_EQ(mode_of(*path), 0600u);
    paths.insert(*path);
  }
  // The set merges equal paths, so 20 entries prove 20 different files.
  EXPECT_EQ(paths.size(), 20u);
  EXPECT_EQ(mode_of(temp.path() / "veyra-relief-lab"), 0700u);
  EXPECT_EQ(mode_of(temp.path() / "veyra-relief-lab" / "pregen-manifests"), 0700u);
}

TEST(TempPregenManifest, PlantedLinksAreNeverFollowed) {
  TempDir temp;
  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // A folder link where the private folder belongs is refused, not used.
  fs::create_directory_symlink(elsewhere, temp.path() / "veyra-relief-lab");
  auto refused = write_temp_pregen_manifest_in(temp.path(), "x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Could not create temporary pregen manifest directory ")) << refused.error();
  // The refusal must come before anything is created through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A wide folder of ours is made private. A link planted under the name of
  // every millisecond of the next few seconds is passed over, not written
  // through.
  fs::remove(temp.path() / "veyra-relief-lab");
  const fs::path folder = temp.path() / "veyra-relief-lab" / "pregen-manifests";
  fs::create_directories(folder);
  // The folder starts out open to everyone, so the 0700 expected at the end shows that the call
  // tightened it.
  fs::permissions(temp.path() / "veyra-relief-lab", fs::perms::all);
  testing::write_file(elsewhere / "victim", "keep");
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The links cover 5000 millisecond names from the clock reading on, so the call below has to run
  // within that time. They all point at an existing file, whose text would change if a write went
  // through one of them.
  for (auto ms = now; ms < now + 5000; ++ms) {
    fs::create_symlink(elsewhere / "victim", folder / ("pregen-job-" + std::to_string(ms) + ".json"));
  }
  auto written = write_temp_pregen_manifest_in(temp.path(), "mine");
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(fs::is_symlink(*written)) << *written;
  // The plain millisecond name is taken by a link, so the first numbered alternative is expected.
  EXPECT_TRUE(written->filename().string().ends_with("-1.json")) << *written;
  EXPECT_EQ(read_file(*written), "mine");
  EXPECT_EQ(read_file(elsewhere / "victim"), "keep");
  EXPECT_EQ(mode_of(temp.path() / "veyra-relief-lab"), 0700u);
}

}  // namespace
}  // namespace vrl::pregen
