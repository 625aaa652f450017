/*
 * Checks the guard, the atomic publish and the final rename against real files in a fresh
 * temporary directory for each test. The first two tests feed tables of paths to the guard alone,
 * the second ending with direct publishes of refused targets. The later ones publish or move
 * files, then read the disk back, because a refused call must leave the old content in place as
 * well as return the right text. Expected errors are compared as whole strings, so changing a
 * message in the publisher means changing it here too.
 */
#include "diagnostics/fixture_publish.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/test_support/test_support.h"

namespace vrl::diagnostics {
namespace {

namespace fs = std::filesystem;

const std::string kRefused = "refusing terrain export inside a Minecraft instance or world directory";
const std::string kExists = "output exists; use --force to replace";
const std::string kParent = "output parent directory must already exist";

// A success becomes "(succeeded)", so a call that should have failed shows up as a readable
// mismatch and error() is read only from a failed status.
std::string failure_text(const Status& status) { return status ? std::string("(succeeded)") : status.error(); }

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before any caller looks at it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Looks only at the folder itself, not below it. A name with a leading dot still counts:
// ".fixture.bin.42.tmp" has the extension ".tmp".
std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(FixturePublish, GuardRefusesGameFoldersExistingOutputsAndMissingParents) {
  vrl::testing::TempDir dir;
  const fs::path root = dir.path();
  // Two names differ from the refused ones only in letter case, and two are near misses:
  // "savesbackup" merely starts with a refused name and "minecraft" lacks the dot. "missing" is
  // left out on purpose.
  for (const char* folder : {"Saves", ".MineCraft", "savesbackup", "minecraft", "out"})
    fs::create_directory(root / folder);
  write_text(root / "out" / "old.json", "old");
  // Every refused row passes force, so force must not lift the refusal. The "SAVES/.." row is
  // refused although the two parts cancel out, so the path as written counts too.
  const struct {
    fs::path output;
    bool force;
    std::string error;  // empty: allowed
  } cases[] = {
      {root / "Saves" / "f.json", true, kRefused},
      {root / ".MineCraft" / "x" / "f.json", true, kRefused},  // before the missing parent
      {root / "out" / "saves", true, kRefused},                // the file itself
      {root / "out" / "SAVES" / ".." / "f.json", true, kRefused},
      {root / "savesbackup" / "f.json", false, ""},
      {root / "minecraft" / "f.json", false, ""},
      {root / "out" / "old.json", false, kExists},
      {root / "out" / "old.json", true, ""},
      {root / "out", false, kExists},  // a folder counts as an existing output
      {root / "missing" / "f.json", false, kParent},
  };
  for (const auto& c : cases) {
    const auto guarded = guard_output_location(c.output, c.force);
    if (c.error.empty()) {
      // The streamed operands are evaluated only when the expectation fails, so error() is not
      // called on a successful status.
      EXPECT_TRUE(guarded) << c.output << ": " << guarded.error();
    } else {
      EXPECT_EQ(failure_text(guarded), c.error) << c.output;
    }
  }
  EXPECT_FALSE(fs::exists(root / "missing")) << "a missing parent is never created";
}

TEST(FixturePublish, GuardJudgesTheResolvedFolderAndWhatTheOutputIs) {
  vrl::testing::TempDir dir;
  const fs::path root = dir.path();
  const fs::path world = root / ".minecraft" / "saves" / "World";
  fs::create_directories(world);
  write_text(world / "level.dat", "world data");
  fs::create_directories(root / "out" / "folder");
  write_text(root / "out" / "plain.json", "plain");
  // The path through this link names no game folder, so only resolving it reveals the world behind
  // it.
  fs::create_directory_symlink(world, root / "out" / "world-link");
  fs::create_directory_symlink(root / "out", root / "elsewhere");
  fs::create_symlink(world / "level.dat", root / "out" / "level-link.dat");
  // The target does not exist, and a plain exists() follows links and would say false. The rows
  // below expect the link itself to count as an existing output.
  fs::create_symlink(root / "out" / "absent", root / "out" / "dangling");
  ASSERT_EQ(::mkfifo((root / "out" / "pipe").c_str(), 0600), 0);
  const std::string link = "output is a symbolic link; refusing to replace it";
  const std::string not_file = "output exists and is not a regular file; refusing to replace it";
  // Without force an existing link gives the general "output exists" text; with force the kind of
  // entry decides the message.
  const struct {
    fs::path output;
    bool force;
    std::string error;  // empty: allowed
  } cases[] = {
      {root / "out" / "world-link" / "level.dat", true, kRefused},
      {root / "out" / "world-link" / "new.json", false, kRefused},
      {root / "elsewhere" / "new.json", false, ""},  // a link to an ordinary folder is fine
      {root / "elsewhere" / "plain.json", true, ""},
      {root / "out" / "level-link.dat", true, link},
      {root / "out" / "level-link.dat", false, kExists},
      {root / "out" / "dangling", true, link},
      {root / "out" / "dangling", false, kExists},
      {root / "out" / "pipe", true, not_file},
      {root / "out" / "folder", true, not_file},
  };
  for (const auto& c : cases) {
    const auto guarded = guard_output_location(c.output, c.force);
    if (c.error.empty()) {
      EXPECT_TRUE(guarded) << c.output << ": " << guarded.error();
    } else {
      EXPECT_EQ(failure_text(guarded), c.error) << c.output << (c.force ? " with force" : "");
    }
  }
  // Publishing is called without a guard call before it, so it has to apply the same refusals
  // itself.
  EXPECT_EQ(failure_text(publish_output_atomically(root / "out" / "world-link" / "level.dat", "x", true)), kRefused);
  EXPECT_EQ(failure_text(publish_output_atomically(root / "out" / "level-link.dat", "x", true)), link);
  EXPECT_EQ(vrl::testing::read_file(world / "level.dat"), "world data");
}

TEST(FixturePublish, PublishesReplacesOnlyWithForceAndLeavesNoTemporaryFile) {
  vrl::testing::TempDir dir;
  const fs::path output = dir.path() / "fixture.json";
  ASSERT_TRUE(publish_output_atomically(output, "first", false));
  EXPECT_EQ(vrl::testing::read_file(output), "first");
  EXPECT_TRUE(temporary_files(dir.path()).empty());

  EXPECT_EQ(failure_text(publish_output_atomically(output, "second", false)), kExists);
  EXPECT_EQ(vrl::testing::read_file(output), "first");
  ASSERT_TRUE(publish_output_atomically(output, "second", true));
  EXPECT_EQ(vrl::testing::read_file(output), "second");
  EXPECT_TRUE(temporary_files(dir.path()).empty());

  // The missing parent must be reported before anything is created, hence the check that the
  // folder is still absent.
  EXPECT_EQ(failure_text(publish_output_atomically(dir.path() / "none" / "f.json", "x", false)), kParent);
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

TEST(FixturePublish, StaleTemporaryFileOfThisProcessIsNotOverwritten) {
  vrl::testing::TempDir dir;
  const fs::path output = dir.path() / "fixture.bin";
  // Must equal the name the publisher picks, dot + file name + dot + process id + ".tmp"; with
  // another pattern the two files would never collide and the publish would succeed.
  const fs::path stale = dir.path() / (".fixture.bin." + std::to_string(::getpid()) + ".tmp");
  write_text(stale, "stale");
  EXPECT_EQ(failure_text(publish_output_atomically(output, "new", false)), "create temporary output: File exists");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(vrl::testing::read_file(stale), "stale");
}

TEST(FixturePublish, FinalRenameRefusesATargetThatAppearedUnlessForced) {
  vrl::testing::TempDir dir;
  const fs::path from = dir.path() / "new";
  const fs::path to = dir.path() / "appeared";
  write_text(from, "new");
  write_text(to, "appeared");
  // Called directly because a publish would already be refused by the guard. This stands for a
  // target created between the guard's check and the rename.
  EXPECT_EQ(failure_text(move_into_place(from, to, false)), "File exists");
  EXPECT_EQ(vrl::testing::read_file(to), "appeared");
  EXPECT_EQ(vrl::testing::read_file(from), "new");
  ASSERT_TRUE(move_into_place(from, to, true));
  EXPECT_EQ(vrl::testing::read_file(to), "new");
  EXPECT_FALSE(fs::exists(from));
}

TEST(FixturePublish, BareFileNameLandsInTheWorkingDirectory) {
  vrl::testing::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // A bare name has an empty parent path, which must be taken as the working directory and not as
  // a missing parent.
  const auto published = publish_output_atomically("fixture.json", "bytes", false);
  // Restored before the assertions, since a failed ASSERT returns at once and would leave later
  // tests running in a directory that is being removed.
  fs::current_path(before);
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(vrl::testing::read_file(dir.path() / "fixture.json"), "bytes");
  EXPECT_TRUE(temporary_files(dir.path()).empty());
}

}  // namespace
}  // namespace vrl::diagnostics
