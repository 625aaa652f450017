#pragma once
// The learning store's SQLite file: its schema at version 1 and the
// read-write open that creates and migrates it. The caller always names the
// file; there is no default location.
#include <cstdint>
#include <string_view>

#include "diagnostics/sqlite_handles.h"

namespace vrl::diagnostics {

inline constexpr std::int64_t kLearningSchemaVersion = 1;

// Creates the parent folders and the file as needed, enforces foreign keys
// and migrates a file below version 1; a newer file is refused untouched.
Result<SqliteConnection> open_learning_database(std::string_view database_path);

}  // namespace vrl::diagnostics
