#include "app/legacy_migration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Folders {
  TempDir root;
  fs::path legacy = root.path() / std::string(kLegacyApplicationIdentifier);
  fs::path current = root.path() / "veyra.relief-lab";
};

TEST(LegacyMigration, NoLegacyFolderDoesNothing) {
  Folders f;
  auto counts = migrate_legacy_into(f.current);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->files_copied, 0u);
  EXPECT_EQ(counts->folders_created, 0u);
  EXPECT_FALSE(fs::exists(f.current));
}

TEST(LegacyMigration, CopiesForwardOnlyWhatIsMissing) {
  Folders f;
  write_text(f.legacy / "vrl-settings.json", "legacy settings");
  write_text(f.legacy / "imported-sources" / "a.zip", "legacy a");
  write_text(f.legacy / "pregen-controller" / "queue-main.json", "legacy queue");
  write_text(f.legacy / "control-sessions" / "old.json", "legacy session");
  fs::create_directories(f.legacy / "empty");
  // The current folder already has its own settings, and a file where the
  // legacy folder has a folder.
  write_text(f.current / "vrl-settings.json", "current settings");
  write_text(f.current / "control-sessions", "a file, not a folder");
  // Links are neither copied nor followed.
  TempDir outside;
  write_text(outside.path() / "secret.txt", "outside");
  fs::create_directory_symlink(outside.path(), f.legacy / "linked-folder");
  fs::create_symlink(outside.path() / "secret.txt", f.legacy / "linked-file.txt");

  auto counts = migrate_legacy_into(f.current);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(read_file(f.current / "vrl-settings.json"), "current settings");
  EXPECT_EQ(read_file(f.current / "imported-sources" / "a.zip"), "legacy a");
  EXPECT_EQ(read_file(f.current / "pregen-controller" / "queue-main.json"), "legacy queue");
  EXPECT_EQ(read_file(f.current / "control-sessions"), "a file, not a folder");
  EXPECT_TRUE(fs::is_directory(f.current / "empty"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(f.current / "linked-folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(f.current / "linked-file.txt")));
  EXPECT_EQ(counts->files_copied, 2u);
  EXPECT_EQ(counts->folders_created, 3u);  // imported-sources, pregen-controller, empty
  // The legacy folder is left exactly as it was.
  EXPECT_EQ(read_file(f.legacy / "vrl-settings.json"), "legacy settings");
}

TEST(LegacyMigration, CreatesTheCurrentFolderWhenMissing) {
  Folders f;
  write_text(f.legacy / "vrl-settings.json", "legacy settings");
  auto counts = migrate_legacy_into(f.current);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->folders_created, 1u);
  EXPECT_EQ(counts->files_copied, 1u);
  EXPECT_EQ(read_file(f.current / "vrl-settings.json"), "legacy settings");
}

// Copying at every start would bring back what the user deleted since; the
// migration runs to its end once.
TEST(LegacyMigration, AFileDeletedAfterTheMigrationDoesNotComeBack) {
  Folders f;
  write_text(f.legacy / "imported-sources" / "old.zip", "legacy");
  ASSERT_TRUE(migrate_legacy_into(f.current));
  ASSERT_TRUE(fs::exists(f.current / "imported-sources" / "old.zip"));
  fs::remove(f.current / "imported-sources" / "old.zip");

  auto next_start = migrate_legacy_into(f.current);
  ASSERT_TRUE(next_start) << next_start.error();
  EXPECT_EQ(next_start->files_copied, 0u);
  EXPECT_FALSE(fs::exists(f.current / "imported-sources" / "old.zip"));
}

TEST(LegacyMigration, AFailedCopyEndsWithItsTextAndRunsAgainNextTime) {
  Folders f;
  write_text(f.legacy / "vrl-settings.json", "legacy settings");
  // The current folder's name is taken by a file: nothing can be copied into it.
  write_text(f.current, "not a folder");
  auto failed = migrate_legacy_into(f.current);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not migrate legacy VRL state " +
                                         (f.legacy / "vrl-settings.json").string() + " to " +
                                         (f.current / "vrl-settings.json").string() + ": "))
      << failed.error();
  // Without a completed run there is no marker: the next start tries again.
  fs::remove(f.current);
  auto retried = migrate_legacy_into(f.current);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(read_file(f.current / "vrl-settings.json"), "legacy settings");
}

}  // namespace
}  // namespace vrl::app
