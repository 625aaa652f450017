/*
 * Checks how files are created under a name that something may already hold, using real entries in
 * temporary folders. taken_names() supplies one planter per kind of entry, and two tests run over
 * that table: create_exclusive must refuse with EEXIST, while create_unique must move to a
 * numbered name beside the planned one. A file called outside, filled with kOutside, serves as
 * link target and is read back to show that no write went through a link. Further tests cover
 * removing leftovers and a missing parent folder.
 */
#include "platform/shell/exclusive_create.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

constexpr char kOutside[] = "outside bytes";

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Takes over the descriptor and closes it after a full write, so a caller must not use fd again.
void write_through(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// Whatever holds the name, the file is never opened: a link's target keeps
// its bytes, and a dangling link creates nothing where it points.
struct TakenName {
  const char* what;
  // The outside file must exist before this runs, since a hard link can only be made to an
  // existing file.
  std::function<void(const fs::path& name, const fs::path& outside)> plant;
};

std::vector<TakenName> taken_names() {
  return {
      {"regular file", [](const fs::path& name, const fs::path&) { put(name, "leftover"); }},
      {"link to a file", [](const fs::path& name, const fs::path& outside) { fs::create_symlink(outside, name); }},
      {"dangling link",
       [](const fs::path& name, const fs::path& outside) { fs::create_symlink(outside.native() + ".absent", name); }},
      {"hard link", [](const fs::path& name, const fs::path& outside) { fs::create_hard_link(outside, name); }},
      {"folder", [](const fs::path& name, const fs::path&) { fs::create_directory(name); }},
      {"pipe", [](const fs::path& name, const fs::path&) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
  };
}

TEST(ExclusiveCreate, ATakenNameIsNeverOpened) {
  for (const auto& taken : taken_names()) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    put(outside, kOutside);
    const fs::path name = dir.path() / "doc.tmp";
    taken.plant(name, outside);
    auto created = create_exclusive(name);
    ASSERT_FALSE(created) << taken.what;
    EXPECT_EQ(created.error(), EEXIST) << taken.what;
    EXPECT_EQ(read_file(outside), kOutside) << taken.what;
    // Opening a dangling link with O_CREAT but without O_EXCL would create its target, which is
    // this path.
    EXPECT_FALSE(fs::exists(outside.native() + ".absent")) << taken.what;
  }
}

TEST(ExclusiveCreate, UniqueCreationTakesThePlannedNameOrOneBesideIt) {
  TempDir free_dir;
  auto free = create_unique(free_dir.path() / "doc.tmp");
  ASSERT_TRUE(free);
  EXPECT_EQ(free->path, free_dir.path() / "doc.tmp");
  write_through(free->fd, "mine");
  EXPECT_EQ(read_file(free->path), "mine");

  for (const auto& taken : taken_names()) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    put(outside, kOutside);
    const fs::path planned = dir.path() / "doc.tmp";
    taken.plant(planned, outside);
    auto created = create_unique(planned, 0600);
    ASSERT_TRUE(created) << taken.what << ": " << created.error();
    EXPECT_NE(created->path, planned) << taken.what;
    EXPECT_EQ(created->path.parent_path(), planned.parent_path()) << taken.what;
    EXPECT_EQ(created->path, dir.path() / "doc.tmp.1") << taken.what;
    write_through(created->fd, "mine");
    EXPECT_EQ(read_file(created->path), "mine") << taken.what;
    EXPECT_EQ(read_file(outside), kOutside) << taken.what;
    // lstat looks at the entry itself; stat would follow a link and report a regular file behind
    // it.
    struct stat info {};
    ASSERT_EQ(::lstat(created->path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << taken.what;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << taken.what;
  }
}

// What crashes left under the planned name and its other names goes; a link
// goes without its target, and a folder stays.
TEST(ExclusiveCreate, LeftoversOfEveryNameAreRemoved) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside";
  put(outside, kOutside);
  const fs::path planned = dir.path() / "doc.tmp";
  put(planned, "leftover");
  fs::create_symlink(outside, planned.native() + ".1");
  fs::create_directory(planned.native() + ".2");
  auto created = create_unique(planned);
  ASSERT_TRUE(created);
  // The file, the link and the folder hold the planned name, .1 and .2, so .3 is the first free
  // one.
  EXPECT_EQ(created->path, planned.native() + ".3");
  ::close(created->fd);
  // These two sit on either side of the limit: .16 is the last numbered name the removal covers,
  // .17 must survive.
  put(planned.native() + ".16", "leftover");
  put(planned.native() + ".17", "not one of its names");

  remove_leftovers(planned);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  // Sorted as text, so .17 comes before .2; the planned name, .1, .3 and .16 are gone.
  EXPECT_EQ(left, (std::vector<std::string>{"doc.tmp.17", "doc.tmp.2", "outside"}));
  EXPECT_EQ(read_file(outside), kOutside);
}

// Only a taken name leads to the next number; ENOENT comes back to the caller as it is.
TEST(ExclusiveCreate, AMissingFolderIsTheSystemsError) {
  TempDir dir;
  auto created = create_unique(dir.path() / "absent" / "doc.tmp");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), ENOENT);
}

}  // namespace
}  // namespace vrl::shell
