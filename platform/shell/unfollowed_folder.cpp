/*
 * Opens a folder without following a link in its last path component, and lists names through the
 * descriptor obtained, not through the path again. Each listing opens "." anew and so has its own
 * read position.
 */
#include "platform/shell/unfollowed_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrl::shell {

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<OpenFolder>, std::string> open_unfollowed_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return std::optional<OpenFolder>(std::in_place, fd);
  struct stat info {};
  // A link and a plain file can both fail the open with ENOTDIR, so lstat tells them apart.
  if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected(folder.string() + " is a symbolic link; refusing to follow it");
  }
  return std::nullopt;
}

std::vector<std::string> entry_names(const OpenFolder& folder, std::size_t limit) {
  std::vector<std::string> names;
  // A listing of its own: the folder's descriptor stays as it is.
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  // Only a successful fdopendir takes over the descriptor, which closedir then closes.
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (names.size() < limit) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace vrl::shell
