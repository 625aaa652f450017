#pragma once
// Drives `vrl_diagnostics host` as a child: request lines built from JSON,
// the response lines split, and a store file read back with SQLite itself.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/tests/diagnostics_process.h"
#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"

namespace vrl::diagnostics::testing {

// One request line (with its line feed) from members given as JSON.
inline std::string request_line(const json::SortedJson& request) { return json::dump_compact(request) + "\n"; }

inline std::string learning_line(const std::string& id, const std::string& command, const std::string& database,
                                 const json::SortedJson& payload) {
  return request_line({{"requestId", id}, {"command", command}, {"databasePath", database}, {"payload", payload}});
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the output ends inside a line";
  return lines;
}

// The host fed `input` whole; its response lines, after a normal end.
inline std::vector<std::string> host_answers(const std::string& input, const std::filesystem::path& folder = {}) {
  const ProgramRun run = run_diagnostics_with_input({"host"}, input, folder);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return lines_of(run.out);
}

inline std::string success_line(const std::string& id, const std::string& result) {
  return R"({"ok":true,"requestId":")" + id + R"(","result":)" + result + R"(,"schema":"veyra.vrl.cli-response.v1"})";
}

inline std::string failure_line_of(const std::string& id, const std::string& code, const std::string& message) {
  return R"({"error":{"code":")" + code + R"(","message":)" + json::SortedJson(message).dump() +
         R"(},"ok":false,"requestId":")" + id + R"(","schema":"veyra.vrl.cli-response.v1"})";
}

// A host child spoken to line by line.
class HostSession {
 public:
  HostSession() : child_(spawn_diagnostics({"host"}, true)) {}
  ~HostSession() {
    if (child_.pid > 0) kill_and_wait();
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  void send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t put = write(child_.in, text.data(), text.size());
      ASSERT_GT(put, 0);
      text.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  // The next answer; empty when the host ended first (or gave none before
  // the guard against a hang ran out: a failure).
  std::string read_line() {
    std::size_t feed;
    const auto deadline = vrl::testing::hang_deadline();
    while ((feed = pending_.find('\n')) == std::string::npos) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{child_.out, POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0) continue;  // interrupted
      if (ready == 0) {
        ADD_FAILURE() << vrl::testing::gave_up_waiting_for("the host's next answer").message();
        return "";
      }
      char buffer[65536];
      const ssize_t got = read(child_.out, buffer, sizeof buffer);
      if (got <= 0) return "";
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    std::string line = pending_.substr(0, feed);
    pending_.erase(0, feed + 1);
    return line;
  }

  int kill_and_wait() {
    kill(child_.pid, SIGKILL);
    for (int fd : {child_.in, child_.out, child_.err}) close(fd);
    const int code = wait_for_exit(child_.pid);
    child_.pid = -1;
    return code;
  }

 private:
  ChildProcess child_;
  std::string pending_;
};

// A plain SQLite connection of the test's own, on a file the host wrote.
class StoreFile {
 public:
  explicit StoreFile(const std::filesystem::path& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  }
  ~StoreFile() { sqlite3_close_v2(db_); }
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
  }

  // Every row, its columns as text joined by "|", NULL as "NULL".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (column > 0) row += "|";
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        row += text ? text : "NULL";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }

  std::string value(const std::string& sql) {
    auto all = rows(sql);
    return all.empty() ? "" : all.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vrl::diagnostics::testing
