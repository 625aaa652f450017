#include "platform/shell/real_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_text.h"

namespace vrl::shell {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> real_folder_beneath(const fs::path& root, const fs::path& relative,
                                                         MissingFolders missing) {
  if (relative.has_root_path()) return std::unexpected("not a relative folder: " + relative.string());
  // Each folder is opened from the one above it, never by its whole path,
  // so what is checked is what the next step goes through.
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return std::unexpected(system_text(errno));
  fs::path reached = root;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      ::close(folder);
      return std::unexpected("not a folder beneath " + root.string() + ": " + relative.string());
    }
    reached /= part;
    if (missing == MissingFolders::make && ::mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) {
      const int error = errno;
      ::close(folder);
      return std::unexpected(system_text(error));
    }
    const int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    struct stat info {};
    const bool link =
        next < 0 && ::fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    ::close(folder);
    if (link) return std::unexpected(reached.string() + " is a symbolic link; refusing to follow it");
    if (next < 0 && error == ENOENT && missing == MissingFolders::leave) return root / relative;
    if (next < 0) return std::unexpected(system_text(error));
    folder = next;
  }
  ::close(folder);
  return root / relative;
}

}  // namespace vrl::shell
