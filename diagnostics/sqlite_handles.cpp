#include "diagnostics/sqlite_handles.h"

#include <chrono>
#include <thread>

namespace vrl::diagnostics {
namespace {

constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Waits up to the busy timeout for a lock another connection holds, trying
// again every millisecond. With a rollback journal a host committing
// observation after observation holds the file's lock for most of the time
// (each commit syncs the journal and the file); SQLite's own timeout backs
// off to 100 ms between tries and so catches the gaps between commits
// seldom: a summary beside a busy host waited up to 4.2 s of its 5.
int wait_for_lock(void*, int attempts) {
  thread_local std::chrono::steady_clock::time_point started;
  const auto now = std::chrono::steady_clock::now();
  if (attempts == 0) started = now;
  if (now - started >= kBusyTimeout) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

}  // namespace

std::string plain_sqlite_file_name(std::string_view path) {
  if (path.starts_with("file:")) return "./" + std::string(path);
  return std::string(path);
}

Result<SqliteConnection> open_sqlite_file(std::string_view path, int flags) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(plain_sqlite_file_name(path).c_str(), &raw, flags & ~SQLITE_OPEN_URI, nullptr);
  SqliteConnection connection(raw);
  if (opened != SQLITE_OK) {
    return fail(raw ? sqlite_cause(raw) : std::string(sqlite3_errstr(opened)));
  }
  sqlite3_busy_handler(raw, wait_for_lock, nullptr);
  return connection;
}

std::string sqlite_cause(sqlite3* connection) { return sqlite3_errmsg(connection); }

Result<SqliteStatement> prepare_statement(sqlite3* connection, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  SqliteStatement statement(raw);
  if (prepared != SQLITE_OK) return fail(sqlite_cause(connection));
  return statement;
}

Status execute_sql(sqlite3* connection, const char* sql) {
  if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite_cause(connection));
  return {};
}

Status bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  if (sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return fail(sqlite_cause(sqlite3_db_handle(statement)));
  }
  return {};
}

Status bind_optional_text(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
  if (text) return bind_text(statement, index, *text);
  if (sqlite3_bind_null(statement, index) != SQLITE_OK) return fail(sqlite_cause(sqlite3_db_handle(statement)));
  return {};
}

Status bind_integer(sqlite3_stmt* statement, int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement, index, value) != SQLITE_OK) {
    return fail(sqlite_cause(sqlite3_db_handle(statement)));
  }
  return {};
}

std::string_view column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

Result<std::int64_t> read_user_version(sqlite3* connection) {
  auto statement = prepare_statement(connection, "PRAGMA user_version");
  if (!statement) return fail(statement.error());
  if (sqlite3_step(statement->get()) != SQLITE_ROW) return fail(sqlite_cause(connection));
  return sqlite3_column_int64(statement->get(), 0);
}

}  // namespace vrl::diagnostics
