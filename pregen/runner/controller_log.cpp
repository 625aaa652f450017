#include "pregen/runner/controller_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/shell/exclusive_create.h"
#include "pregen/runner/runtime_job.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

ControllerLog::~ControllerLog() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path controller_log_path(const fs::path& server_root) {
  return companion_config_folder(server_root) / "controller.log";
}

Result<ControllerLog> open_fresh_controller_log(const fs::path& server_root) {
  auto folder = companion_config_folder_to_write(server_root, shell::MissingFolders::leave);
  if (!folder) return fail(folder.error());
  const fs::path target = controller_log_path(server_root);
  const fs::path planned(target.native() + ".new");
  auto created = shell::create_unique(planned, 0644);
  if (!created) return fail(std::strerror(created.error()));
  ControllerLog log(created->fd);
  if (std::rename(created->path.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(created->path.c_str());
    return fail(std::strerror(error));
  }
  // Leftovers of launches a crash stopped between the create and the rename.
  shell::remove_leftovers(planned);
  return log;
}

}  // namespace vrl::pregen
