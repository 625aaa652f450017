#include "diagnostics/learning_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "platform/bounded_read.h"
#include "platform/path_nul.h"
#include "platform/utf8.h"

namespace vrl::diagnostics {
namespace {

// Every CREATE keeps a same-named table that already exists, whatever its
// shape. A failure leaves the transaction open; closing the connection rolls
// it back, so the next open runs the batch again.
constexpr char kSchemaScript[] = R"sql(
BEGIN;
CREATE TABLE IF NOT EXISTS learning_profiles (
  profile_key TEXT PRIMARY KEY,
  identity_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS learning_runs (
  run_id TEXT PRIMARY KEY,
  profile_key TEXT NOT NULL REFERENCES learning_profiles(profile_key) ON DELETE CASCADE,
  context_json TEXT NOT NULL,
  status TEXT NOT NULL,
  failure_json TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS learning_observations (
  observation_id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES learning_runs(run_id) ON DELETE CASCADE,
  profile_key TEXT NOT NULL REFERENCES learning_profiles(profile_key) ON DELETE CASCADE,
  observation_json TEXT NOT NULL,
  eligible_for_learning INTEGER NOT NULL CHECK (eligible_for_learning IN (0, 1)),
  measured_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS learning_observations_profile ON learning_observations(profile_key, measured_at);
CREATE TABLE IF NOT EXISTS learning_hints (
  hint_id TEXT PRIMARY KEY,
  profile_key TEXT NOT NULL REFERENCES learning_profiles(profile_key) ON DELETE CASCADE,
  hint_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
PRAGMA user_version = 1;
COMMIT;
)sql";

Status create_parent_folder(std::string_view database_path) {
  const std::filesystem::path parent = std::filesystem::path(database_path).parent_path();
  if (parent.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return fail("create learning database directory " + parent.string() + ": " + error.message());
  return {};
}

}  // namespace

std::expected<bool, LearningDatabaseRefusal> find_learning_database(std::string_view database_path) {
  // SQLite takes an empty name for a private temporary database: whatever
  // is written there is gone when the connection closes.
  if (trim_unicode_white_space(database_path).empty()) {
    return std::unexpected(LearningDatabaseRefusal{true, "learning database path is blank"});
  }
  if (holds_nul(database_path)) return std::unexpected(LearningDatabaseRefusal{false, std::string(kPathHoldsNul)});
  const std::string path(database_path);
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) {
    // Nothing there, or a file where a folder of the path should be: the
    // folders are made (or fail) before the file is created.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(LearningDatabaseRefusal{false, std::strerror(errno)});
  }
  struct stat target {};
  if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &target) != 0 && errno == ENOENT) {
    return std::unexpected(LearningDatabaseRefusal{
        true, "learning database " + path + " is a symbolic link to a file that does not exist"});
  }
  // Opened as every outside file is: a FIFO cannot hold the open, and only
  // a regular file passes.
  auto file = BoundedFile::open(path, std::numeric_limits<std::uint64_t>::max());
  if (!file) return std::unexpected(LearningDatabaseRefusal{false, file.error().message()});
  return true;
}

Result<SqliteConnection> open_learning_database(std::string_view database_path) {
  auto found = find_learning_database(database_path);
  if (!found && found.error().no_database) return fail(found.error().message);
  if (!found) return fail("open learning database " + std::string(database_path) + ": " + found.error().message);
  if (auto created = create_parent_folder(database_path); !created) return fail(created.error());
  // A new file is created under its own name, never through a link put
  // there since the look above.
  const int create = *found ? 0 : SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
  auto connection = open_sqlite_file(database_path, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX);
  if (!connection) return fail("open learning database " + std::string(database_path) + ": " + connection.error());
  sqlite3* db = connection->get();
  if (auto keys = execute_sql(db, "PRAGMA foreign_keys = ON"); !keys) {
    return fail("enable learning database foreign keys: " + keys.error());
  }
  auto version = read_user_version(db);
  if (!version) return fail("read learning database schema version: " + version.error());
  if (*version > kLearningSchemaVersion) {
    return fail("learning database schema v" + std::to_string(*version) + " is newer than supported v" +
                std::to_string(kLearningSchemaVersion));
  }
  // A rollback journal, so that the summaries, which open the file
  // read-only, need nothing beside it: a write-ahead log needs its -wal and
  // -shm files, which a reader creates (and cannot remove) where it may
  // write and cannot read without where it may not. A file an earlier build
  // switched to a write-ahead log is switched back here. Every commit
  // reaches the disk before the host answers.
  if (auto logged = execute_sql(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL"); !logged) {
    return fail("set learning database journal mode: " + logged.error());
  }
  if (*version == kLearningSchemaVersion) return connection;
  if (auto migrated = execute_sql(db, kSchemaScript); !migrated) {
    return fail("migrate learning database to v" + std::to_string(kLearningSchemaVersion) + ": " + migrated.error());
  }
  return connection;
}

}  // namespace vrl::diagnostics
