#include "pregen/documents/passing_backup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vrl::pregen {

namespace fs = std::filesystem;

shell::DurableSiblings passing_siblings(const fs::path& target) { return shell::DurableSiblings::beside(target); }

shell::DurableResult<bool> restore_lone_backup(const fs::path& target) {
  return restore_lone_backup(target, passing_siblings(target).backup);
}

shell::DurableResult<bool> restore_lone_backup(const fs::path& target, const fs::path& backup) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0 || errno != ENOENT) return false;
  if (::lstat(backup.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::rename(backup.c_str(), target.c_str()) != 0) {
    return std::unexpected(shell::DurableError{shell::DurableStep::backup, std::strerror(errno)});
  }
  auto folder = target.parent_path();
  if (auto synced = shell::sync_folder(folder.empty() ? fs::path(".") : folder); !synced) {
    return std::unexpected(shell::DurableError{shell::DurableStep::backup, synced.error().cause});
  }
  return true;
}

shell::DurableResult<> write_through_passing_backup(const fs::path& target, std::string_view bytes) {
  if (auto restored = restore_lone_backup(target); !restored) return std::unexpected(restored.error());
  return shell::replace_through_passing_backup(target, bytes, passing_siblings(target));
}

}  // namespace vrl::pregen
