#pragma once
// Update staging folders that a killed or failed installation left under
// "updates" in the local application folder (each up to a 512 MiB package
// and its payload). At start a folder "<pid>-<milliseconds>" is removed when
// the program that made it is gone: no process has its id and no process
// holds its lock (an installation holds it while it runs). Left alone: this
// start's own update session, a folder handed to the updater bootstrap (it
// holds the journal; the bootstrap owns it from then on), a link (never
// followed) and a folder holding more than an installation ever writes. A
// link in place of "updates" itself is not the program's folder: nothing is
// removed through it, and the sweep says so.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/folder_lock.h"

namespace vrl::update {

// The lock an installation holds on its staging folder while it runs.
std::expected<shell::FolderLock, shell::FolderLockError> hold_staging_folder(const std::filesystem::path& staging);

// Removes the abandoned staging folders under `local_folder`/updates; each
// text names one that could not be removed, or a link in place of updates. `own_session` is the update
// session this start confirms, if any.
std::vector<std::string> remove_abandoned_staging(const std::filesystem::path& local_folder,
                                                  std::string_view own_session);

}  // namespace vrl::update
