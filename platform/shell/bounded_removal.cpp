/*
 * Deletes a folder tree depth first through open descriptors: a folder's names are read and
 * counted, its entries are removed, and the emptied folder is unlinked by the caller that opened
 * it. Each step addresses one name relative to its parent's descriptor, so renaming a folder
 * higher up cannot redirect it. The entry budget is shared by the whole walk, while depth is
 * passed down.
 */
#include "platform/shell/bounded_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_text.h"

namespace vrl::shell {

namespace {

class Walk {
 public:
  explicit Walk(RemovalBudget budget) : entries_(budget.entries), entries_left_(budget.entries), depth_(budget.depth) {}

  // Empties the folder open as `fd`, which it takes over.
  Status empty(int fd, const std::filesystem::path& where, int depth) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      // fdopendir() takes over the descriptor only on success, so it is closed here, after errno
      // is saved from close().
      const int error = errno;
      ::close(fd);
      return fail(where.string() + ": " + system_text(error));
    }
    Status emptied = empty_open(dir, where, depth);
    ::closedir(dir);
    return emptied;
  }

 private:
  Status empty_open(DIR* dir, const std::filesystem::path& where, int depth) {
    // Named first, then removed: a folder changed while it is read may skip names.
    std::vector<std::string> names;
    // readdir() returns null both at the end and on error; errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // With a budget of 5, a top folder of 3 leaves 2, so a subfolder holding 3 fails at its
      // third name, before anything in it is removed.
      if (names.size() >= entries_left_) {
        return fail(where.string() + " holds more than " + std::to_string(entries_) + " entries");
      }
      names.push_back(name);
    }
    if (errno != 0) return fail(where.string() + ": " + system_text(errno));
    entries_left_ -= names.size();
    const int fd = ::dirfd(dir);
    for (const auto& name : names) {
      struct stat info {};
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return fail((where / name).string() + ": " + system_text(errno));
      }
      if (S_ISDIR(info.st_mode)) {
        // The top folder is depth 0, so a depth budget of 0 refuses even an empty subfolder.
        if (depth >= depth_) {
          return fail((where / name).string() + " lies more than " + std::to_string(depth_) + " folders deep");
        }
        // An entry replaced by a link since fstatat() makes this open fail instead of leading
        // outside the tree.
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) return fail((where / name).string() + ": " + system_text(errno));
        if (auto emptied = empty(child, where / name, depth + 1); !emptied) return emptied;
      }
      if (::unlinkat(fd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        return fail((where / name).string() + ": " + system_text(errno));
      }
    }
    return {};
  }

  std::size_t entries_;
  std::size_t entries_left_;
  int depth_;
};

}  // namespace

Status remove_folder_within(const HeldFolder& parent, const std::filesystem::path& name, RemovalBudget budget) {
  const std::filesystem::path folder = parent.shown(name);
  if (!is_entry_name(name)) return fail(folder.string() + ": " + system_text(EINVAL));
  const int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(folder.string() + ": " + system_text(errno));
  if (auto emptied = Walk(budget).empty(fd, folder, 0); !emptied) return emptied;
  if (::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return fail(folder.string() + ": " + system_text(errno));
  }
  return {};
}

}  // namespace vrl::shell
