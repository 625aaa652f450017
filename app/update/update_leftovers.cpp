#include "app/update/update_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>

#include "platform/shell/bounded_removal.h"
#include "platform/shell/held_folder.h"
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

// Looked at in the updates folder as it was opened, never through a link.
bool is_own_folder(const shell::HeldFolder& updates, const std::string& name) {
  auto status = shell::entry_status(updates, name);
  return status && S_ISDIR(status->st_mode) && status->st_uid == ::geteuid();
}

// Whether the staging folder holds a journal (a link there counts), or
// cannot be looked into: either way it is left alone.
bool holds_journal(const shell::HeldFolder& updates, const std::string& name) {
  auto staging = updates.beneath_if_present(name);
  return !staging || !*staging || shell::entry_status(**staging, "journal.json").has_value();
}

}  // namespace

std::expected<shell::FolderLock, shell::FolderLockError> hold_staging_folder(const fs::path& staging) {
  return shell::lock_folder(staging);
}

std::vector<std::string> remove_abandoned_staging(const fs::path& local_folder, std::string_view own_session) {
  const fs::path updates = local_folder / "updates";
  // A link in the folder's place is not ours: nothing is removed through it.
  auto opened = shell::HeldFolder::open_unfollowed(updates);
  if (!opened) return {opened.error()};
  if (!*opened) return {};  // no installation yet
  const shell::HeldFolder& folder = **opened;
  auto names = shell::entry_names(folder, kFoldersPerStart);
  if (!names) return {};  // the next start looks again
  std::vector<std::string> failures;
  for (const std::string& name : *names) {
    auto pid = staging_process(name);
    if (!pid || name == own_session || *pid == ::getpid() || !shell::process_is_gone(*pid)) continue;
    if (!is_own_folder(folder, name) || holds_journal(folder, name)) continue;
    // Held while it is emptied, so a process in another process id space
    // that still installs into it keeps it.
    auto lock = shell::lock_folder_in(folder, name);
    if (!lock) continue;
    if (auto removed = shell::remove_folder_within(folder, name, kStagingBudget); !removed) {
      failures.push_back(removed.error());
    }
  }
  return failures;
}

}  // namespace vrl::update
