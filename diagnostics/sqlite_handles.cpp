#include "diagnostics/sqlite_handles.h"

namespace vrl::diagnostics {
namespace {

// How long a statement waits for a lock another connection holds. The
// learning store writes through a write-ahead log, so a reader does not
// wait for a writer's commits; two writers wait for each other.
constexpr int kBusyTimeoutMilliseconds = 5000;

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
  sqlite3_busy_timeout(raw, kBusyTimeoutMilliseconds);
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
