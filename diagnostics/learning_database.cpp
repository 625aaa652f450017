#include "diagnostics/learning_database.h"

#include <filesystem>
#include <string>
#include <system_error>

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

Result<SqliteConnection> open_learning_database(std::string_view database_path) {
  if (auto created = create_parent_folder(database_path); !created) return fail(created.error());
  auto connection =
      open_sqlite_file(database_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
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
  if (*version == kLearningSchemaVersion) return connection;
  if (auto migrated = execute_sql(db, kSchemaScript); !migrated) {
    return fail("migrate learning database to v" + std::to_string(kLearningSchemaVersion) + ": " + migrated.error());
  }
  return connection;
}

}  // namespace vrl::diagnostics
