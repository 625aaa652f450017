/*
 * Puts a lone backup back under its document's name, then hands the new bytes to the platform's
 * replace. The path form opens the parent folder and forwards to the held-folder form, which works
 * on bare entry names. The write runs the repair first and stops if it fails.
 */
#include "pregen/documents/passing_backup.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/system_text.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

shell::DurableSiblings passing_siblings(const fs::path& target) { return shell::DurableSiblings::beside(target); }

shell::DurableResult<bool> restore_lone_backup(const shell::HeldFolder& folder, const fs::path& name,
                                               const fs::path& backup) {
  // Only ENOENT counts as missing. A live entry of any type, or a status that fails for another
  // reason, leaves the backup where it is.
  if (auto live = shell::entry_status(folder, name); live || live.error() != ENOENT) return false;
  if (auto kept = shell::entry_status(folder, backup); !kept || !S_ISREG(kept->st_mode)) return false;
  if (auto renamed = shell::rename_entry(folder, backup, folder, name); !renamed) {
    return std::unexpected(shell::DurableError{shell::DurableStep::backup, system_text(renamed.error())});
  }
  // The rename has already happened here, so after a failed sync a second call finds the live name
  // and answers false.
  if (auto synced = shell::sync_folder(folder); !synced) {
    return std::unexpected(shell::DurableError{shell::DurableStep::backup, synced.error().cause});
  }
  return true;
}

shell::DurableResult<bool> restore_lone_backup(const fs::path& target) {
  // A folder that cannot be opened holds no backup to put back; the write
  // after this meets the same failure and reports it.
  auto folder = shell::HeldFolder::open(target.parent_path());
  if (!folder) return false;
  return restore_lone_backup(*folder, target.filename(), passing_siblings(target.filename()).backup);
}

shell::DurableResult<> write_through_passing_backup(const shell::HeldFolder& folder, const fs::path& name,
                                                    std::string_view bytes) {
  const auto siblings = passing_siblings(name);
  if (auto restored = restore_lone_backup(folder, name, siblings.backup); !restored) {
    return std::unexpected(restored.error());
  }
  return shell::replace_through_passing_backup(folder, name, bytes, siblings);
}

}  // namespace vrl::pregen
