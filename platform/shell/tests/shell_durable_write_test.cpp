#include "platform/shell/durable_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCopyCap = std::uint64_t{64} << 20;
using vrl::testing::read_file;
using vrl::testing::TempDir;

void put(const fs::path& path, std::string_view text) {
  auto written = replace_via_temporary(path, text, fs::path(path.native() + ".seed"));
  ASSERT_TRUE(written) << written.error().cause;
}

using Form = std::function<DurableResult<>(const fs::path&, std::string_view)>;

struct FormCase {
  const char* name;
  Form write;
  bool leaves_backup;  // the previous content stays beside the target
};

std::vector<FormCase> forms() {
  return {
      {"lasting backup",
       [](const fs::path& t, std::string_view b) -> DurableResult<> {
         auto r = replace_with_lasting_backup(t, b, DurableSiblings::beside(t));
         if (!r) return std::unexpected(r.error());
         return {};
       },
       true},
      {"passing backup",
       [](const fs::path& t, std::string_view b) {
         return replace_through_passing_backup(t, b, DurableSiblings::beside(t));
       },
       false},
      {"temporary",
       [](const fs::path& t, std::string_view b) { return replace_via_temporary(t, b, fs::path(t.native() + ".tmp")); },
       false},
      {"candidate swap",
       [](const fs::path& t, std::string_view b) { return swap_through_candidate(t, b, DurableSiblings::beside(t)); },
       false},
  };
}

TEST(DurableWrite, EachFormReplacesTheContentAndCleansUp) {
  for (const auto& form : forms()) {
    TempDir dir;
    fs::path target = dir.path() / "doc.json";
    put(target, "old");
    auto written = form.write(target, "new");
    ASSERT_TRUE(written) << form.name << ": " << written.error().cause;
    EXPECT_EQ(read_file(target), "new") << form.name;
    EXPECT_FALSE(fs::exists(target.native() + ".tmp")) << form.name;
    EXPECT_EQ(fs::exists(target.native() + ".bak"), form.leaves_backup) << form.name;
    if (form.leaves_backup) {
      EXPECT_EQ(read_file(target.native() + ".bak"), "old");
    }
  }
}

// A crash at any point leaves the old or the new content whole. The passing
// backup is the one form whose target is briefly absent; the old content is
// then whole in the backup.
TEST(DurableWrite, AnInterruptionAtEachPointLosesNeitherVersion) {
  for (const auto& form : forms()) {
    for (DurablePoint point : {DurablePoint::temp_written, DurablePoint::backup_made, DurablePoint::replaced}) {
      TempDir dir;
      fs::path target = dir.path() / "doc.json";
      put(target, "old");
      {
        ScopedDurableInterruption crash([point](DurablePoint at) { return at == point; });
        (void)form.write(target, "new");
      }
      std::string where = std::string(form.name) + " at point " + std::to_string(static_cast<int>(point));
      if (fs::exists(target)) {
        std::string now = read_file(target);
        EXPECT_TRUE(now == "old" || now == "new") << where << ": " << now;
        if (point == DurablePoint::temp_written) {
          EXPECT_EQ(now, "old") << where;
        }
      } else {
        EXPECT_STREQ(form.name, "passing backup") << where;
        EXPECT_EQ(read_file(target.native() + ".bak"), "old") << where;
      }
    }
  }
}

// The candidate swap keeps the previous content under the backup name while
// the target's name stays: a second name of the same file where links are
// to be had, a synced copy where the file system refuses them (the errors
// it gives), and a failure of the backup step for any other refusal.
TEST(DurableWrite, CandidateSwapKeepsThePreviousCopyBesideTheLiveName) {
  struct Case {
    const char* what;
    int link_error;  // 0: a real link
    bool swapped;
    bool second_name;
  };
  const Case cases[] = {
      {"links", 0, true, true},
      {"no links (EPERM)", EPERM, true, false},
      {"other device (EXDEV)", EXDEV, true, false},
      {"not supported (EOPNOTSUPP)", EOPNOTSUPP, true, false},
      {"too many links (EMLINK)", EMLINK, true, false},
      {"no space (ENOSPC)", ENOSPC, false, false},
      {"denied (EACCES)", EACCES, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir.path() / "r.0.0.mca";
    const auto siblings = DurableSiblings::beside(target);
    put(target, "old");
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    bool checked_backup = false;
    {
      ScopedLinkRefusal refusal(c.link_error);
      ScopedDurableInterruption look([&](DurablePoint at) {
        if (at != DurablePoint::backup_made) return false;
        struct stat live {};
        struct stat kept {};
        EXPECT_EQ(::stat(target.c_str(), &live), 0);
        EXPECT_EQ(::stat(siblings.backup.c_str(), &kept), 0);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(read_file(siblings.backup), "old");
        EXPECT_EQ(live.st_ino == kept.st_ino, c.second_name);
        checked_backup = true;
        return false;
      });
      auto swapped = swap_through_candidate(target, "new", siblings);
      EXPECT_EQ(swapped.has_value(), c.swapped);
      if (!swapped) {
        EXPECT_EQ(swapped.error().step, DurableStep::backup);
        EXPECT_EQ(swapped.error().cause, std::strerror(c.link_error));
      }
    }
    EXPECT_EQ(checked_backup, c.swapped);
    EXPECT_EQ(read_file(target), c.swapped ? "new" : "old");
    EXPECT_FALSE(fs::exists(siblings.backup));
  }
}

// A kept copy is only a second name: when the rename of the candidate fails,
// the target is untouched and the copy goes.
TEST(DurableWrite, CandidateSwapFailingToRenameLeavesTheTargetAsItWas) {
  TempDir dir;
  const fs::path target = dir.path() / "r.0.0.mca";
  const auto siblings = DurableSiblings::beside(target);
  put(target, "old");
  ScopedDurableInterruption vanish([&](DurablePoint at) {
    if (at == DurablePoint::backup_made) fs::remove(siblings.temp);
    return false;
  });
  auto swapped = swap_through_candidate(target, "new", siblings);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().step, DurableStep::replace);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(fs::exists(siblings.backup));
}

TEST(DurableWrite, FailuresNameTheStep) {
  TempDir dir;
  fs::path missing_folder = dir.path() / "absent" / "doc.json";
  auto no_folder = replace_with_lasting_backup(missing_folder, "x", DurableSiblings::beside(missing_folder));
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().step, DurableStep::create_temp);
  EXPECT_FALSE(no_folder.error().cause.empty());

  // A folder in the target's place cannot be replaced by a file.
  fs::path folder_target = dir.path() / "taken";
  fs::create_directory(folder_target);
  fs::create_directory(folder_target / "inside");
  auto taken = replace_with_lasting_backup(folder_target, "x", DurableSiblings::beside(folder_target));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().step, DurableStep::replace);
  EXPECT_TRUE(fs::is_directory(folder_target));
}

TEST(DurableWrite, NewFileRefusesAnExistingName) {
  TempDir dir;
  fs::path target = dir.path() / "confirmation.json";
  ASSERT_TRUE(write_new_file(target, "first"));
  auto again = write_new_file(target, "second");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().step, DurableStep::create_new);
  EXPECT_EQ(read_file(target), "first");
}

// A link planted at any name a write uses: the file it points at keeps its
// bytes. At a temporary or backup name the write goes on under names of its
// own and leaves no temporary behind; at the target it is refused by path.
TEST(DurableWrite, APlantedLinkIsNeverWrittenThrough) {
  const struct {
    const char* name;
    const char* suffix;  // added to the target's name; empty: the target itself
  } places[] = {{"temporary", ".tmp"}, {"backup", ".bak"}, {"backup's temporary", ".bak.tmp"}, {"target", ""}};
  for (const auto& form : forms()) {
    for (const auto& place : places) {
      TempDir dir;
      const std::string where = std::string(form.name) + ", link at the " + place.name;
      const fs::path outside = dir.path() / "outside.txt";
      put(outside, "outside");
      const fs::path target = dir.path() / "doc.json";
      const fs::path link(target.native() + place.suffix);
      if (link != target) put(target, "old");
      fs::create_symlink(outside, link);

      auto written = form.write(target, "new");
      EXPECT_EQ(read_file(outside), "outside") << where;
      if (link == target) {
        ASSERT_FALSE(written) << where;
        EXPECT_EQ(written.error().step, DurableStep::refuse_link) << where;
        EXPECT_EQ(written.error().cause, "refusing to write through the symbolic link " + target.string()) << where;
        EXPECT_TRUE(fs::is_symlink(target)) << where;
      } else {
        ASSERT_TRUE(written) << where << ": " << written.error().cause;
        EXPECT_FALSE(fs::is_symlink(target)) << where;
        EXPECT_EQ(read_file(target), "new") << where;
        if (form.leaves_backup) {
          EXPECT_FALSE(fs::is_symlink(target.native() + ".bak")) << where;
          EXPECT_EQ(read_file(target.native() + ".bak"), "old") << where;
        }
      }
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().native().find(".tmp."), std::string::npos) << where << ": " << entry.path();
      }
    }
  }
}

TEST(DurableWrite, StreamedCopiesCreateNewFilesOnly) {
  TempDir dir;
  const fs::path source = dir.path() / "source.bin";
  const std::string bytes(3 << 20, 'b');  // several copy blocks
  put(source, bytes);
  const fs::path outside = dir.path() / "outside.txt";
  put(outside, "outside");

  std::size_t observed = 0;
  const fs::path copy = dir.path() / "copy.bin";
  ASSERT_TRUE(
      copy_to_new_file(source, copy, kCopyCap, 0666, [&](std::string_view block) { observed += block.size(); }));
  EXPECT_EQ(read_file(copy), bytes);
  EXPECT_EQ(observed, bytes.size());
  const fs::path linked = dir.path() / "linked.bin";
  fs::create_symlink(outside, linked);
  auto onto_link = copy_to_new_file(source, linked, kCopyCap);
  ASSERT_FALSE(onto_link);
  EXPECT_EQ(onto_link.error().step, DurableStep::create_new);
  // A source that cannot be read, is no regular file (a FIFO would block a
  // plain read for ever) or is over the cap leaves no copy behind.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [from, cap] : {std::pair{dir.path() / "absent", kCopyCap}, std::pair{fifo, kCopyCap},
                                  std::pair{source, std::uint64_t{bytes.size() - 1}}}) {
    auto unreadable = copy_to_new_file(from, dir.path() / "never.bin", cap);
    ASSERT_FALSE(unreadable) << from;
    EXPECT_EQ(unreadable.error().step, DurableStep::write_new) << from;
    EXPECT_FALSE(fs::exists(dir.path() / "never.bin")) << from;
  }

  const fs::path target = dir.path() / "target.bin";
  fs::create_symlink(outside, target.native() + ".partial");
  ASSERT_TRUE(replace_with_copy(target, source, target.native() + ".partial", kCopyCap));
  EXPECT_EQ(read_file(target), bytes);
  auto refused = replace_with_copy(linked, source, linked.native() + ".partial", kCopyCap);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, DurableStep::refuse_link);
  EXPECT_EQ(read_file(outside), "outside");
}

}  // namespace
}  // namespace vrl::shell
