#pragma once
// The newest crash report a server left in crash-reports/, read for the
// names of mods it refused.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vrl::pregen {

// A crash report is some kilobytes; far more is not one to scan.
inline constexpr std::uint64_t kMaxCrashReportBytes = 16u * 1024u * 1024u;

// The text of the most recently modified ".txt" entry of crash-reports, or
// none (no folder, no such entry, unreadable, not UTF-8).
std::optional<std::string> read_latest_crash_report(const std::filesystem::path& server_folder);

}  // namespace vrl::pregen
