/*
 * Creates the server's log under a temporary name in the companion config folder, then renames it
 * into place and hands back the owner of the still open descriptor.
 */
#include "pregen/runner/controller_log.h"

#include <unistd.h>

#include "platform/shell/exclusive_create.h"
#include "platform/system_text.h"
#include "pregen/runner/runtime_job.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr char kLogName[] = "controller.log";

}  // namespace

ControllerLog::~ControllerLog() {
  // A moved-from log holds -1 and closes nothing, so the descriptor is closed once.
  if (fd_ >= 0) ::close(fd_);
}

fs::path controller_log_path(const fs::path& server_root) { return companion_config_folder(server_root) / kLogName; }

Result<ControllerLog> open_fresh_controller_log(const fs::path& server_root) {
  auto folder = hold_companion_config_folder(server_root, shell::MissingFolders::leave);
  if (!folder) return fail(folder.error());
  const fs::path planned = std::string(kLogName) + ".new";
  auto created = shell::create_unique(*folder, planned, 0644);
  if (!created) return fail(system_text(created.error()));
  // Takes ownership before the rename, so the failure return below closes the descriptor too. A
  // rename changes the name only; the descriptor keeps referring to the same file.
  ControllerLog log(created->fd);
  if (auto renamed = shell::rename_entry(*folder, created->path, *folder, kLogName); !renamed) {
    (void)shell::remove_entry(*folder, created->path);
    return fail(system_text(renamed.error()));
  }
  // Leftovers of launches a crash stopped between the create and the rename.
  shell::remove_leftovers(*folder, planned);
  return log;
}

}  // namespace vrl::pregen
