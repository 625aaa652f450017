#include "platform/shell/in_place_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The text takes the place of the whole content in the same file, which
// keeps its bits; what is not a regular file at the name gets nothing.
TEST(InPlaceWrite, TheSameFileGetsTheWholeNewText) {
  struct Case {
    const char* what;
    std::string before;
    std::string text;
  };
  const Case cases[] = {
      {"longer", "a=1\n", "a=1\nb=2\nc=3\n"},
      {"shorter: the old tail is cut", "a=1\nb=2\nc=3\n", "a=1\n"},
      {"empty", "a=1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir.path() / "server.properties";
    put(file, c.before);
    ASSERT_EQ(::chmod(file.c_str(), 0620), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    auto folder = HeldFolder::open(dir.path());
    ASSERT_TRUE(folder);
    ASSERT_TRUE(write_into_existing_file(*folder, "server.properties", c.text));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0620u);
    EXPECT_EQ(read_file(file), c.text);
  }
}

TEST(InPlaceWrite, WhatIsNoRegularFileAtTheNameGetsNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& name, const fs::path& file_elsewhere)> make;
    int error;
  };
  const Case cases[] = {
      {"a link to a file", [](const fs::path& name, const fs::path& file) { fs::create_symlink(file, name); }, ELOOP},
      {"a FIFO without a reader", [](const fs::path& name, const fs::path&) { ::mkfifo(name.c_str(), 0600); }, ENXIO},
      {"a folder", [](const fs::path& name, const fs::path&) { fs::create_directory(name); }, EISDIR},
      {"nothing", [](const fs::path&, const fs::path&) {}, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path elsewhere = dir.path() / "elsewhere";
    put(elsewhere, "keep\n");
    c.make(dir.path() / "server.properties", elsewhere);
    auto folder = HeldFolder::open(dir.path());
    ASSERT_TRUE(folder);
    auto written = write_into_existing_file(*folder, "server.properties", "new\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(read_file(elsewhere), "keep\n");
  }
}

}  // namespace
}  // namespace vrl::shell
