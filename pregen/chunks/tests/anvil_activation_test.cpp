/*
 * Exercises the crash-safe replacement of one file on real temporary folders, then checks which
 * names remain and what they hold. A write passes through two sibling names, a candidate with the
 * new bytes and a previous copy of the old ones. The interruption callback is asked at each
 * durable point: returning true stops the write there, returning false lets it go on. Some tests
 * stop a write and activate again, while others lay out the leftovers by hand and call recovery
 * alone. The journal test at the end checks that repeated journal writes leave one complete file
 * and no siblings.
 */
#include "pregen/chunks/anvil_activation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/reset_journal.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using shell::DurablePoint;
using vrl::testing::read_file;
using vrl::testing::TempDir;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An absent file gives nullopt and an empty file gives an empty string, so the recovery table can
// tell "must not exist" from "exists with no bytes".
std::optional<std::string> content(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return read_file(path);
}

// Activation takes a held folder and a bare file name, so the full path is split here. The parent
// folder has to exist before the call.
Result<void> activate(const fs::path& target, std::string_view bytes) {
  return activate_anvil_file(testing::held_folder_of(target), target.filename(), bytes);
}

Result<void> recover(const fs::path& target) {
  return recover_anvil_file(testing::held_folder_of(target), target.filename());
}

// Comparing the whole set of names makes a test fail on any leftover file, not just on the
// siblings it thought of.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Whatever moment a crash hits, the live name holds the old content or the
// new one.
void expect_live(const fs::path& target, const std::string& old_bytes, const std::string& new_bytes) {
  auto live = content(target);
  // A failed ASSERT leaves only this helper, not the calling test. It is needed because the next
  // line dereferences the optional.
  ASSERT_TRUE(live) << target << " is missing";
  EXPECT_TRUE(*live == old_bytes || *live == new_bytes) << *live;
}

TEST(AnvilActivation, SiblingNamesReplaceTheExtension) {
  auto region = anvil_siblings("/w/region/r.0.0.mca");
  EXPECT_EQ(region.temp, fs::path("/w/region/r.0.0.mca.veyra-candidate"));
  EXPECT_EQ(region.backup, fs::path("/w/region/r.0.0.mca.veyra-previous"));
  // With a .mca name, replacing the extension and appending to it look the same. The .json name
  // shows the difference: journal.json loses .json and gains .mca.veyra-candidate.
  auto journal = anvil_siblings("/p/journal.json");
  EXPECT_EQ(journal.temp, fs::path("/p/journal.mca.veyra-candidate"));
  EXPECT_EQ(journal.backup, fs::path("/p/journal.mca.veyra-previous"));
}

TEST(AnvilActivation, NewTargetGetsNoPreviousCopy) {
  TempDir dir;
  const fs::path target = dir.path() / "r.0.0.mca";
  ASSERT_TRUE(activate(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"r.0.0.mca"});
}

TEST(AnvilActivation, StaleLeftoverPreviousIsDeletedWhenTheTargetLives) {
  TempDir dir;
  const fs::path target = dir.path() / "r.0.0.mca";
  write(target, "live");
  // The target exists, so this copy is outdated and must neither come back as content nor survive
  // the activation.
  write(anvil_siblings(target).backup, "stale");
  ASSERT_TRUE(activate(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"r.0.0.mca"});
}

TEST(AnvilActivation, EveryCrashPointKeepsTheLiveFileAndTheNextActivationRecovers) {
  for (auto point : {DurablePoint::temp_written, DurablePoint::backup_made, DurablePoint::replaced}) {
    SCOPED_TRACE(static_cast<int>(point));
    TempDir dir;
    const fs::path target = dir.path() / "region" / "r.-1.1.mca";
    write(target, "old");
    {
      // The inner scope ends the interruption before the later activations, which would otherwise
      // stop at the same point again.
      shell::ScopedDurableInterruption crash([&](DurablePoint at) { return at == point; });
      // A stop at any of the three points is reported as a failure, so the failed call alone does
      // not tell whether old or new bytes are live. That is why the check below accepts both.
      ASSERT_FALSE(activate(target, "new"));
    }
    expect_live(target, "old", "new");
    // A second crash right after the next candidate is written leaves the
    // live content as it was.
    const std::optional<std::string> before = content(target);
    {
      shell::ScopedDurableInterruption crash([](DurablePoint at) { return at == DurablePoint::temp_written; });
      ASSERT_FALSE(activate(target, "newer"));
    }
    // The comparison is with whatever the first stop left, because that can be either "old" or
    // "new" depending on the point.
    EXPECT_EQ(content(target), before);
    // No interruption is active now, so this call has to cope with the leftovers of both stops and
    // still end with a single file.
    ASSERT_TRUE(activate(target, "newer"));
    EXPECT_EQ(read_file(target), "newer");
    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"r.-1.1.mca"});
  }
}

// What a stop can leave (or an earlier build, which moved the live file away
// first), and what recovery makes of it: the live content always wins, a
// lone previous copy is the live content, and nothing else stays.
TEST(AnvilActivation, RecoveryCases) {
  // An empty optional among the inputs means the file is not created; in recovered it means the
  // target must not exist afterwards.
  struct Case {
    const char* what;
    std::optional<std::string> live, previous, candidate;
    std::optional<std::string> recovered;
  };
  // A candidate is never promoted by recovery. With no live file, previous "old" and candidate
  // "new", the result is "old"; with a candidate alone, the result is no file at all. When live is
  // "new" and previous is "old", the live bytes stay and the copy goes.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"live only", "old", std::nullopt, std::nullopt, "old"},
      {"candidate written", "old", std::nullopt, "new", "old"},
      {"previous kept", "old", "old", "new", "old"},
      {"candidate renamed", "new", "old", std::nullopt, "new"},
      {"earlier build moved the live file away", std::nullopt, "old", "new", "old"},
      {"candidate of a first write", std::nullopt, std::nullopt, "new", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir.path() / "r.2.-3.mca";
    const auto siblings = anvil_siblings(target);
    if (c.live) write(target, *c.live);
    if (c.previous) write(siblings.backup, *c.previous);
    if (c.candidate) write(siblings.temp, *c.candidate);
    // Recovery must also succeed when it finds nothing to do, as in the first row.
    ASSERT_TRUE(recover(target));
    EXPECT_EQ(content(target), c.recovered);
    EXPECT_FALSE(fs::exists(siblings.backup));
    EXPECT_FALSE(fs::exists(siblings.temp));
  }
}

// A link planted at the previous name is removed as a name; what it points
// to is neither moved into the world nor touched.
TEST(AnvilActivation, RecoveryNeverFollowsAPlantedLink) {
  TempDir dir;
  const fs::path target = dir.path() / "region" / "r.0.0.mca";
  write(dir.path() / "elsewhere", "precious");
  fs::create_directories(target.parent_path());
  fs::create_symlink(dir.path() / "elsewhere", anvil_siblings(target).backup);
  ASSERT_TRUE(recover(target));
  // exists follows links, so this would also fail if the link itself had been renamed to the live
  // name.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::is_symlink(anvil_siblings(target).backup));
  EXPECT_EQ(read_file(dir.path() / "elsewhere"), "precious");
}

TEST(AnvilActivation, FailedRenameLeavesTheOldFileLive) {
  TempDir dir;
  const fs::path target = dir.path() / "r.0.0.mca";
  write(target, "old");
  // The candidate vanishes after the previous copy was kept, so the rename
  // into place fails.
  shell::ScopedDurableInterruption vanish([&](DurablePoint at) {
    // Here the callback serves as a hook: it removes the candidate at one point but returns false,
    // so the activation carries on and runs into the failure by itself.
    if (at == DurablePoint::backup_made) fs::remove(anvil_siblings(target).temp);
    return false;
  });
  auto activated = activate(target, "new");
  ASSERT_FALSE(activated);
  EXPECT_TRUE(activated.error().starts_with("could not activate Anvil file: ")) << activated.error();
  EXPECT_EQ(read_file(target), "old");
  // The failed rename also clears the previous copy it had made, since the live file still holds
  // the same bytes.
  EXPECT_FALSE(fs::exists(anvil_siblings(target).backup));
}

TEST(AnvilActivation, FailedRenameKeepsTheCandidate) {
  TempDir dir;
  const fs::path target = dir.path() / "r.0.0.mca";
  write(target / "blocker", "x");  // a folder in the way of the rename
  auto activated = activate(target, "new");
  ASSERT_FALSE(activated);
  EXPECT_TRUE(activated.error().starts_with("could not activate Anvil file: ")) << activated.error();
  // Unlike in the test above, the candidate still exists when the rename fails, so the new bytes
  // remain available under its name.
  EXPECT_EQ(read_file(anvil_siblings(target).temp), "new");
  EXPECT_EQ(read_file(target / "blocker"), "x");
}

TEST(ResetJournal, EachWriteReplacesTheWholeJournal) {
  TempDir dir;
  const std::vector<std::string> files{"region/r.0.0.mca", "entities/r.0.0.mca"};
  auto package = shell::HeldFolder::open(dir.path());
  ASSERT_TRUE(package);
  // The three writes list no file, then one, then both. Appending or merging would show up in the
  // final text as repeated entries or a leftover "resetting" state.
  ASSERT_TRUE(write_reset_journal(*package, "op-1", ResetJournalState::resetting, {}));
  ASSERT_TRUE(write_reset_journal(*package, "op-1", ResetJournalState::resetting, {files[0]}));
  ASSERT_TRUE(write_reset_journal(*package, "op-1", ResetJournalState::completed, files));
  // The exact bytes are compared, which fixes the key order, the two-space indent and the missing
  // final newline. The files keep the order given; sorting would have put entities before region.
  EXPECT_EQ(read_file(dir.path() / "journal.json"),
            "{\n"
            "  \"completedFiles\": [\n"
            "    \"region/r.0.0.mca\",\n"
            "    \"entities/r.0.0.mca\"\n"
            "  ],\n"
            "  \"operationId\": \"op-1\",\n"
            "  \"schema\": \"veyra-relief-lab.chunk-reset-journal.v1\",\n"
            "  \"state\": \"completed\"\n"
            "}");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"journal.json"});
}

}  // namespace
}  // namespace vrl::pregen
