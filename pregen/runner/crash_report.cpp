/*
 * Lists the crash-reports folder, sorts its .txt entries by modification time and reads the newest
 * one within a size bound. Every failure on the way ends in no report, with no reason given.
 */
#include "pregen/runner/crash_report.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/utf8.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

std::optional<std::string> read_latest_crash_report(const fs::path& server_folder) {
  std::error_code error;
  fs::directory_iterator entries(server_folder / "crash-reports", error);
  if (error) return std::nullopt;
  struct Report {
    fs::path path;
    std::optional<fs::file_time_type> modified;
  };
  std::vector<Report> reports;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    if (!entries->path().native().ends_with(".txt")) continue;
    // Kept apart from the listing's error, so an entry whose time cannot be read still joins the
    // candidates, without a time.
    std::error_code time_error;
    const auto modified = entries->last_write_time(time_error);
    reports.push_back({entries->path(), time_error ? std::nullopt : std::optional(modified)});
  }
  if (reports.empty()) return std::nullopt;
  // Oldest first, an unknown time older than any; the last one is the newest.
  std::stable_sort(reports.begin(), reports.end(),
                   [](const Report& a, const Report& b) { return a.modified < b.modified; });
  // Equal times keep their listing order, so the later listed one is taken. Only this entry is
  // tried: if it cannot be read, no older report replaces it.
  auto file = BoundedFile::open(reports.back().path, kMaxCrashReportBytes);
  if (!file) return std::nullopt;
  auto text = file->read_rest();
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace vrl::pregen
