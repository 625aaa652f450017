#pragma once
// The learning store's SQLite file: its schema at version 1 and the
// read-write open that creates and migrates it. The caller always names the
// file; there is no default location.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "diagnostics/sqlite_handles.h"

namespace vrl::diagnostics {

inline constexpr std::int64_t kLearningSchemaVersion = 1;

// Why a learning database path is refused before SQLite is given it.
struct LearningDatabaseRefusal {
  // A blank path or a link to nothing: there is no database there, and none
  // is created through it. Else `message` is the cause of a path that holds
  // something other than a database file.
  bool no_database = false;
  std::string message;
};

// What the path holds, looked at without blocking and without creating
// anything: true for a regular file (a link to one followed), false when
// nothing is there. A blank path, a path holding a NUL, a link to nothing,
// a FIFO, a device, a socket or a folder is refused. Both the host and the
// summaries ask it before they open the file.
std::expected<bool, LearningDatabaseRefusal> find_learning_database(std::string_view database_path);

// Creates the parent folders and the file as needed, enforces foreign keys
// and migrates a file below version 1; a newer file is refused untouched.
Result<SqliteConnection> open_learning_database(std::string_view database_path);

}  // namespace vrl::diagnostics
