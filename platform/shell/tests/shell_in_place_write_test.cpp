#include "platform/shell/in_place_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/small_file_system.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

constexpr std::uint64_t kCap = 1024;

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// What a file holds after a write of `text` over `before` stopped at `point`.
std::string left_by_a_stop_at(DurablePoint point, const std::string& before, const std::string& text) {
  switch (point) {
    case DurablePoint::in_place_unwritten:
      return before;
    case DurablePoint::in_place_written:
      return text + std::string(before.size() > text.size() ? before.size() - text.size() : 0, '\n');
    case DurablePoint::in_place_cut:
    case DurablePoint::temp_written:
    case DurablePoint::backup_made:
    case DurablePoint::replaced:
      return text;
  }
  return text;
}

// The text takes the place of the whole content in the same file, which
// keeps its bits and its other names. A stop at any step leaves the old
// text or the new lines (then empty ones for the old text's length): never
// a file cut before the new text is in, never old lines after it.
TEST(InPlaceWrite, TheSameFileGetsTheWholeNewTextAndAStopLeavesTheOldOrTheNewLines) {
  struct Case {
    const char* what;
    std::string before;
    std::string text;
  };
  const Case cases[] = {
      {"longer", "a=1\n", "a=1\nb=2\nc=3\n"},
      {"shorter", "server-ip     =     0.0.0.0\nonline-mode=true\n", "server-ip=127.0.0.1\n"},
      {"empty", "a=1\n", ""},
      {"the same length", "a=1\n", "a=2\n"},
  };
  const std::optional<DurablePoint> stops[] = {std::nullopt, DurablePoint::in_place_unwritten,
                                               DurablePoint::in_place_written, DurablePoint::in_place_cut};
  for (const Case& c : cases) {
    for (const auto& stop : stops) {
      SCOPED_TRACE(std::string(c.what) + (stop ? ", stopped at point " + std::to_string(static_cast<int>(*stop)) : ""));
      TempDir dir;
      const fs::path file = dir.path() / "server.properties";
      put(file, c.before);
      ASSERT_EQ(::chmod(file.c_str(), 0620), 0);
      ASSERT_EQ(::link(file.c_str(), (dir.path() / "second-name").c_str()), 0);
      const struct stat before = status_of(file);
      auto folder = HeldFolder::open(dir.path());
      ASSERT_TRUE(folder);
      auto opened = InPlaceFile::open(*folder, "server.properties", kCap);
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->read_text(), c.before);
      bool stopped = false;
      {
        ScopedDurableInterruption interruption([&](DurablePoint at) { return stopped |= stop && at == *stop; });
        const auto written = opened->write_text(c.text);
        EXPECT_EQ(written.has_value(), !stopped);
      }
      // A cut comes only after a shorter text.
      if (stop == DurablePoint::in_place_cut) {
        EXPECT_EQ(stopped, c.text.size() < c.before.size());
      }
      const struct stat after = status_of(file);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode & 07777, 0620u);
      EXPECT_EQ(read_file(file), stopped ? left_by_a_stop_at(*stop, c.before, c.text) : c.text);
      EXPECT_EQ(read_file(dir.path() / "second-name"), read_file(file));
    }
  }
}

// What has the name is looked at before anything opens it: only a regular
// file within the cap is opened, so a FIFO nobody reads stalls nothing, a
// FIFO's reader and a device get nothing, and a link's target is never
// reached. Nothing there: a new file, made through the umask.
TEST(InPlaceWrite, OnlyARegularFileWithinTheCapIsOpenedAndNothingThereIsMade) {
  struct Case {
    const char* what;
    // Puts something at `name`; answers a descriptor that reads what the
    // thing put there takes, if any.
    std::function<int(const fs::path& name, const fs::path& elsewhere)> arrange;
    std::optional<InPlaceFailure> refused = std::nullopt;  // none: opened
    int error = 0;
    std::uint64_t size = 0;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"a FIFO nobody reads",
       [](const fs::path& name, const fs::path&) {
         ::mkfifo(name.c_str(), 0600);
         return -1;
       },
       InPlaceFailure::not_regular_file},
      {"a FIFO with a reader",
       [](const fs::path& name, const fs::path&) {
         ::mkfifo(name.c_str(), 0600);
         return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       InPlaceFailure::not_regular_file},
      {"a device",
       [](const fs::path& name, const fs::path&) {
         ::mknod(name.c_str(), S_IFCHR | 0600, ::makedev(1, 3));  // the null device
         return -1;
       },
       InPlaceFailure::not_regular_file, 0, 0, true},
      {"a link to a file",
       [](const fs::path& name, const fs::path& elsewhere) {
         put(elsewhere, "elsewhere\n");
         fs::create_symlink(elsewhere, name);
         return -1;
       },
       InPlaceFailure::link},
      {"a link to nothing",
       [](const fs::path& name, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere, name);
         return -1;
       },
       InPlaceFailure::link},
      {"a folder",
       [](const fs::path& name, const fs::path&) {
         fs::create_directory(name);
         return -1;
       },
       InPlaceFailure::system, EISDIR},
      {"a file over the cap",
       [](const fs::path& name, const fs::path&) {
         put(name, std::string(kCap + 1, 'x'));
         return -1;
       },
       InPlaceFailure::too_large, 0, kCap + 1},
      {"a file of the cap",
       [](const fs::path& name, const fs::path&) {
         put(name, std::string(kCap, 'x'));
         return -1;
       },
       std::nullopt},
      {"nothing", [](const fs::path&, const fs::path&) { return -1; }, std::nullopt},
  };
  const vrl::testing::ScopedUmask mask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;  // making a device needs root
    TempDir dir;
    const fs::path name = dir.path() / "server.properties";
    const fs::path elsewhere = dir.path() / "elsewhere";
    const int reader = c.arrange(name, elsewhere);
    const bool was_there = fs::exists(fs::symlink_status(name));
    const bool elsewhere_there = fs::exists(elsewhere);
    const ino_t inode_before = was_there ? status_of(name).st_ino : 0;
    auto folder = HeldFolder::open(dir.path());
    ASSERT_TRUE(folder);
    auto opened = InPlaceFile::open(*folder, "server.properties", kCap);
    EXPECT_EQ(opened.has_value(), !c.refused);
    if (!opened && c.refused) {
      EXPECT_EQ(opened.error().kind, *c.refused);
      EXPECT_EQ(opened.error().error, c.error);
      EXPECT_EQ(opened.error().size, c.size);
    }
    if (was_there) {
      EXPECT_EQ(status_of(name).st_ino, inode_before) << "it stays what it was";
    }
    // A link's target is neither written nor made.
    EXPECT_EQ(fs::exists(elsewhere), elsewhere_there);
    if (elsewhere_there) {
      EXPECT_EQ(read_file(elsewhere), "elsewhere\n");
    }
    if (reader >= 0) {
      char bytes[16];
      const ssize_t got = ::read(reader, bytes, sizeof bytes);
      EXPECT_TRUE(got == 0 || (got < 0 && errno == EAGAIN)) << "what is at the name took " << got << " bytes";
      ::close(reader);
    }
    if (!was_there && opened) {
      EXPECT_EQ(opened->read_text(), "");
      EXPECT_EQ(status_of(name).st_mode & 07777, 0640u);
    }
  }
}

// A text longer than the file, on a full disk: where the file system can
// reserve the space first, the write fails before any of the old text is
// overwritten, and the file keeps it whole.
TEST(InPlaceWrite, ALongerTextOnAFullDiskFailsBeforeTheOldTextIsTouched) {
  TempDir dir;
  const fs::path mounted = dir.path() / "small";
  fs::create_directory(mounted);
  // A page of old text, so the longer text needs a page the disk has not.
  const std::string before = std::string(4095, 'o') + "\n";
  const std::string text = std::string(6000, 'n') + "\n";
  const auto answer = vrl::testing::answer_on_small_file_system(mounted, 16 * 4096, [&] {
    put(mounted / "server.properties", before);
    const int filler = ::open((mounted / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string page(4096, 'f');
    while (::write(filler, page.data(), page.size()) > 0) {
    }
    ::close(filler);
    auto folder = HeldFolder::open(mounted);
    if (!folder) return std::string("no folder");
    auto opened = InPlaceFile::open(*folder, "server.properties", 1u << 20);
    if (!opened) return std::string("not opened");
    auto written = opened->write_text(text);
    const std::string left = read_file(mounted / "server.properties");
    const std::string outcome = written ? "written" : std::strerror(written.error().error);
    return outcome + ", " + (left == before ? "the old text whole" : left == text ? "the new text" : "something else");
  });
  if (!answer) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(*answer, std::string(std::strerror(ENOSPC)) + ", the old text whole");
}

}  // namespace
}  // namespace vrl::shell
