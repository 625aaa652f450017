/*
 * Renames a staged folder onto its target, choosing the calls by what is there. A free name needs
 * one plain rename; a taken one needs an atomic exchange, or three renames where the exchange is
 * unsupported. Each of these ways ends by syncing the target's parent folder.
 */
#include "platform/shell/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "platform/shell/durable_write.h"

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

std::expected<void, std::string> synced(const fs::path& folder) {
  auto done = sync_folder(folder);
  if (!done) return std::unexpected(done.error().cause);
  return {};
}

}  // namespace

std::expected<void, std::string> swap_in_folder(const fs::path& staged, const fs::path& target) {
  // A bare name such as "world" has an empty parent path, so the current folder is synced instead.
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code error;
  // A link at the target is not followed, so even a dangling one counts as existing.
  auto status = fs::symlink_status(target, error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(error.message());
  if (!fs::exists(status)) {
    if (::rename(staged.c_str(), target.c_str()) != 0) return std::unexpected(std::strerror(errno));
    return synced(parent);
  }
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return synced(parent);
  int exchange_error = errno;
  if (exchange_error != EINVAL && exchange_error != ENOSYS && exchange_error != EOPNOTSUPP) {
    return std::unexpected(std::strerror(exchange_error));
  }
  // A file system without the exchange: move the old folder aside, the new
  // one in, and the old one to the staged name; put it back on failure.
  fs::path aside = staged;
  aside += ".previous";
  if (::rename(target.c_str(), aside.c_str()) != 0) return std::unexpected(std::strerror(errno));
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    // Saved first, since the rename back may overwrite errno.
    int cause = errno;
    ::rename(aside.c_str(), target.c_str());
    return std::unexpected(std::strerror(cause));
  }
  ::rename(aside.c_str(), staged.c_str());
  return synced(parent);
}

}  // namespace vrl::shell
