#include "app/update/update_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <system_error>

#include "platform/shell/bounded_removal.h"
#include "platform/shell/process_presence.h"

namespace vrl::update {

namespace fs = std::filesystem;

namespace {

// An installation writes the package, its manifest, the payload with two
// programs, the journal, the bootstrap copy and the confirmation file.
constexpr shell::RemovalBudget kStagingBudget{64, 2};
constexpr std::size_t kFoldersPerStart = 256;

// The process id of a staging folder named "<pid>-<milliseconds>".
std::optional<pid_t> staging_process(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash + 1 == name.size() ||
      name.find_first_not_of("0123456789", dash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

bool is_own_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool exists_unfollowed(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::expected<shell::FolderLock, shell::FolderLockError> hold_staging_folder(const fs::path& staging) {
  return shell::lock_folder(staging);
}

std::vector<std::string> remove_abandoned_staging(const fs::path& local_folder, std::string_view own_session) {
  std::vector<std::string> failures;
  std::error_code error;
  auto it = fs::directory_iterator(local_folder / "updates", error);
  if (error) return failures;  // no installation yet
  for (std::size_t looked_at = 0; it != fs::directory_iterator() && looked_at < kFoldersPerStart;
       it.increment(error), ++looked_at) {
    if (error) break;
    const fs::path folder = it->path();
    const std::string name = folder.filename().string();
    auto pid = staging_process(name);
    if (!pid || name == own_session || *pid == ::getpid() || !shell::process_is_gone(*pid)) continue;
    if (!is_own_folder(folder) || exists_unfollowed(folder / "journal.json")) continue;
    // Held while it is emptied, so a process in another process id space
    // that still installs into it keeps it.
    auto lock = hold_staging_folder(folder);
    if (!lock) continue;
    if (auto removed = shell::remove_folder_within(folder, kStagingBudget); !removed) {
      failures.push_back(removed.error());
    }
  }
  return failures;
}

}  // namespace vrl::update
