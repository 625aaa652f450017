#pragma once
// Owning handles of SQLite connections and statements, and the few calls the
// learning store makes through them. A handle closes or finalizes itself, so
// no connection or statement outlives the operation that opened it.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vrl::diagnostics {

struct SqliteCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// The path SQLite is handed: always a plain file name. This SQLite reads
// "file:" names as URIs even without the URI flag, so a relative path that
// starts with "file:" gets "./" in front.
std::string plain_sqlite_file_name(std::string_view path);

// Opens `path` as a plain file name with `flags` (never the URI flag); a
// statement waits up to 5 s for a lock another process holds. The error is
// SQLite's cause.
Result<SqliteConnection> open_sqlite_file(std::string_view path, int flags);

// SQLite's text for the connection's latest failure.
std::string sqlite_cause(sqlite3* connection);

Result<SqliteStatement> prepare_statement(sqlite3* connection, std::string_view sql);
// Runs statements that return no rows.
Status execute_sql(sqlite3* connection, const char* sql);

// Binds ?index; the text is copied.
Status bind_text(sqlite3_stmt* statement, int index, std::string_view text);
Status bind_optional_text(sqlite3_stmt* statement, int index, const std::optional<std::string>& text);
Status bind_integer(sqlite3_stmt* statement, int index, std::int64_t value);

// The column as text (NULL reads as empty); only valid until the next step.
std::string_view column_text(sqlite3_stmt* statement, int column);

// PRAGMA user_version.
Result<std::int64_t> read_user_version(sqlite3* connection);

}  // namespace vrl::diagnostics
