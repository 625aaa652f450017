#include "platform/shell/in_place_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The text takes the place of the whole content in the same file, which
// keeps its bits and its other names; a stop before the cut leaves the new
// lines, then empty ones for the old text's length, never old lines.
TEST(InPlaceWrite, TheSameFileGetsTheWholeNewTextAndAStopLeavesNoOldLine) {
  struct Case {
    const char* what;
    std::string before;
    std::string text;
    std::string after_a_stop;  // a stop once the text is in, before the cut
  };
  const Case cases[] = {
      {"longer", "a=1\n", "a=1\nb=2\nc=3\n", "a=1\nb=2\nc=3\n"},
      {"shorter", "server-ip     =     0.0.0.0\nonline-mode=true\n", "server-ip=127.0.0.1\n",
       "server-ip=127.0.0.1\n" + std::string(25, '\n')},
      {"empty", "a=1\n", "", "\n\n\n\n"},
      {"the same length", "a=1\n", "a=2\n", "a=2\n"},
  };
  for (const Case& c : cases) {
    for (const bool stopped : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stopped ? ", stopped before the cut" : ""));
      TempDir dir;
      const fs::path file = dir.path() / "server.properties";
      put(file, c.before);
      ASSERT_EQ(::chmod(file.c_str(), 0620), 0);
      ASSERT_EQ(::link(file.c_str(), (dir.path() / "second-name").c_str()), 0);
      const struct stat before = status_of(file);
      auto folder = HeldFolder::open(dir.path());
      ASSERT_TRUE(folder);
      auto opened = InPlaceFile::open(*folder, "server.properties", before);
      ASSERT_TRUE(opened);
      {
        ScopedDurableInterruption stop(
            [stopped](DurablePoint at) { return stopped && at == DurablePoint::in_place_written; });
        const auto written = opened->write_text(c.text);
        EXPECT_EQ(written.has_value(), !stopped);
      }
      const struct stat after = status_of(file);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode & 07777, 0620u);
      EXPECT_EQ(read_file(file), stopped ? c.after_a_stop : c.text);
      EXPECT_EQ(read_file(dir.path() / "second-name"), read_file(file));
    }
  }
}

// Only the file that was read is written: whatever has its name now gets
// nothing, be it another file, a FIFO that has a reader, a device, a link
// or a folder.
TEST(InPlaceWrite, WhatHasTheNameInsteadOfTheFileReadGetsNothing) {
  enum class Refused { not_the_file_read, system };
  struct Case {
    const char* what;
    // Puts something else at `name`, the file read being moved to `read`;
    // answers a descriptor that reads what the thing put there takes, if any.
    std::function<int(const fs::path& name, const fs::path& read)> exchange;
    Refused refused;
    int error = 0;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"another file",
       [](const fs::path& name, const fs::path&) {
         put(name, "another\n");
         return -1;
       },
       Refused::not_the_file_read},
      {"a FIFO with a reader",
       [](const fs::path& name, const fs::path&) {
         ::mkfifo(name.c_str(), 0600);
         return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       Refused::not_the_file_read},
      {"a device that opens",
       [](const fs::path& name, const fs::path&) {
         ::mknod(name.c_str(), S_IFCHR | 0600, ::makedev(1, 3));  // the null device
         return -1;
       },
       Refused::not_the_file_read, 0, true},
      {"a FIFO nobody reads",
       [](const fs::path& name, const fs::path&) {
         ::mkfifo(name.c_str(), 0600);
         return -1;
       },
       Refused::system, ENXIO},
      {"a link to the file read",
       [](const fs::path& name, const fs::path& read) {
         fs::create_symlink(read, name);
         return -1;
       },
       Refused::system, ELOOP},
      {"a folder",
       [](const fs::path& name, const fs::path&) {
         fs::create_directory(name);
         return -1;
       },
       Refused::system, EISDIR},
      {"nothing", [](const fs::path&, const fs::path&) { return -1; }, Refused::system, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;  // making a device needs root
    TempDir dir;
    const fs::path name = dir.path() / "server.properties";
    const fs::path moved = dir.path() / "moved-away";
    put(name, "old\n");
    const struct stat read = status_of(name);
    fs::rename(name, moved);
    const int reader = c.exchange(name, moved);
    auto folder = HeldFolder::open(dir.path());
    ASSERT_TRUE(folder);
    auto opened = InPlaceFile::open(*folder, "server.properties", read);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind == InPlaceFailure::system, c.refused == Refused::system);
    if (c.refused == Refused::system) {
      EXPECT_EQ(opened.error().error, c.error);
    }
    EXPECT_EQ(read_file(moved), "old\n");
    if (fs::is_regular_file(fs::symlink_status(name))) {
      EXPECT_EQ(read_file(name), "another\n");
    }
    if (reader >= 0) {
      char bytes[16];
      const ssize_t got = ::read(reader, bytes, sizeof bytes);
      EXPECT_TRUE(got == 0 || (got < 0 && errno == EAGAIN)) << "what is at the name took " << got << " bytes";
      ::close(reader);
    }
  }
}

}  // namespace
}  // namespace vrl::shell
