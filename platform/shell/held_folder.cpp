#include "platform/shell/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "platform/system_text.h"

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

// What opening one folder below another found.
struct Opened {
  int fd = -1;
  int error = 0;          // errno when there is no descriptor
  bool link = false;      // the name holds a symbolic link
  uid_t link_owner = 0;   // for a link: who owns it
  std::string link_text;  // for a link: what it holds, empty when unreadable
};

// What the link open at `entry` holds: a link's text never changes, it is
// only ever replaced by another link. Empty when it cannot be read whole.
std::string text_of_link(int entry) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(entry, "", text.data(), text.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) return {};
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The entry `name` of the folder open at `parent`, opened as a folder only
// when it is one. The entry itself is looked at (O_PATH|O_NOFOLLOW), so
// what is found to be a link or a folder is the very entry opened, however
// the name changes meanwhile.
Opened open_real_folder(int parent, const char* name) {
  Opened opened;
  const int entry = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    opened.error = errno;
    return opened;
  }
  struct stat info {};
  if (::fstat(entry, &info) != 0) {
    opened.error = errno;
  } else if (S_ISLNK(info.st_mode)) {
    opened.link = true;
    opened.link_owner = info.st_uid;
    opened.link_text = text_of_link(entry);
  } else if (!S_ISDIR(info.st_mode)) {
    opened.error = ENOTDIR;
  } else {
    opened.fd = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened.fd < 0) opened.error = errno;
  }
  ::close(entry);
  return opened;
}

// The path with the folder's own name last: the system follows a link at
// "w" for "w/" and "w/.".
fs::path ending_in_own_name(const fs::path& folder) {
  fs::path own = folder;
  while (own.has_relative_path() && (!own.has_filename() || own.filename() == ".")) own = own.parent_path();
  return own.empty() ? fs::path(".") : own;
}

}  // namespace

std::expected<HeldFolder, int> HeldFolder::open(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return HeldFolder(fd, folder);
}

std::expected<std::optional<HeldFolder>, std::string> HeldFolder::open_unfollowed(const fs::path& folder) {
  const Opened opened = open_real_folder(AT_FDCWD, ending_in_own_name(folder).c_str());
  if (opened.link) return std::unexpected(folder.string() + " is a symbolic link; refusing to follow it");
  if (opened.fd < 0) return std::nullopt;
  return std::optional<HeldFolder>(HeldFolder(opened.fd, folder));
}

std::expected<std::optional<HeldFolder>, HeldFolder::AnotherUsersLink> HeldFolder::open_through_own_link(
    const fs::path& folder) {
  const fs::path own = ending_in_own_name(folder);
  if (!own.has_filename()) {  // the system's root, never a link
    auto root = open(folder);
    if (!root) return std::nullopt;
    return std::optional<HeldFolder>(std::move(*root));
  }
  const fs::path above = own.has_parent_path() ? own.parent_path() : fs::path(".");
  const int parent = ::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return std::nullopt;
  Opened opened = open_real_folder(parent, own.filename().c_str());
  const bool foreign = opened.link && opened.link_owner != ::geteuid() && opened.link_owner != 0;
  // The target is opened from the folder the link lies in, as the system
  // would resolve it.
  if (opened.link && !foreign && !opened.link_text.empty()) {
    opened.fd = ::openat(parent, opened.link_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ::close(parent);
  if (foreign) return std::unexpected(AnotherUsersLink{});
  if (opened.fd < 0) return std::nullopt;
  return std::optional<HeldFolder>(HeldFolder(opened.fd, folder));
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<HeldFolder>, std::string> HeldFolder::walk(const fs::path& relative, MissingFolders missing,
                                                                       bool missing_is_none) const {
  if (relative.has_root_path()) return std::unexpected("not a relative folder: " + relative.string());
  for (const fs::path& part : relative) {
    if (part == "..") return std::unexpected("not a folder beneath " + path_.string() + ": " + relative.string());
  }
  // Each folder is opened from the one above it, never by its whole path,
  // so what is checked is what the next step goes through.
  HeldFolder reached(::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), path_);
  if (reached.fd_ < 0) return std::unexpected(system_text(errno));
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    reached.path_ /= part;
    if (missing == MissingFolders::make && ::mkdirat(reached.fd_, part.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(system_text(errno));
    }
    const Opened next = open_real_folder(reached.fd_, part.c_str());
    if (next.link) return std::unexpected(reached.path_.string() + " is a symbolic link; refusing to follow it");
    if (next.fd < 0 && next.error == ENOENT && missing_is_none) return std::nullopt;
    if (next.fd < 0) return std::unexpected(system_text(next.error));
    ::close(std::exchange(reached.fd_, next.fd));
  }
  return std::optional<HeldFolder>(std::move(reached));
}

std::expected<HeldFolder, std::string> HeldFolder::beneath(const fs::path& relative, MissingFolders missing) const {
  auto reached = walk(relative, missing, false);
  if (!reached) return std::unexpected(std::move(reached.error()));
  return std::move(**reached);
}

std::expected<std::optional<HeldFolder>, std::string> HeldFolder::beneath_if_present(const fs::path& relative) const {
  return walk(relative, MissingFolders::leave, true);
}

std::expected<HeldFolder, std::string> hold_folder_beneath(const fs::path& root, const fs::path& relative,
                                                           MissingFolders missing) {
  auto held = HeldFolder::open(root);
  if (!held) return std::unexpected(system_text(held.error()));
  return held->beneath(relative, missing);
}

bool is_entry_name(const fs::path& name) {
  const std::string& text = name.native();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

std::expected<struct stat, int> entry_status(const HeldFolder& folder, const fs::path& name, Links links) {
  if (!is_entry_name(name)) return std::unexpected(EINVAL);
  struct stat info {};
  const int flags = links == Links::as_links ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(folder.fd(), name.c_str(), &info, flags) != 0) return std::unexpected(errno);
  return info;
}

bool is_regular_file_at(const HeldFolder& folder, const fs::path& name) {
  auto status = entry_status(folder, name, Links::followed);
  return status && S_ISREG(status->st_mode);
}

std::expected<std::vector<std::string>, int> entry_names(const HeldFolder& folder, std::size_t limit) {
  // A description of its own, so the listing starts at the first entry
  // whatever was read through the folder before.
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (names.size() < limit) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return std::unexpected(error);
  return names;
}

std::expected<void, int> remove_entry(const HeldFolder& folder, const fs::path& name) {
  if (!is_entry_name(name)) return std::unexpected(EINVAL);
  if (::unlinkat(folder.fd(), name.c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

bool links_unsupported(int error) {
  return error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

std::expected<void, int> rename_entry(const HeldFolder& from, const fs::path& from_name, const HeldFolder& to,
                                      const fs::path& to_name, TakenName taken) {
  if (!is_entry_name(from_name) || !is_entry_name(to_name)) return std::unexpected(EINVAL);
  const unsigned flags = taken == TakenName::keep ? RENAME_NOREPLACE : 0;
  if (::renameat2(from.fd(), from_name.c_str(), to.fd(), to_name.c_str(), flags) != 0) return std::unexpected(errno);
  return {};
}

BoundedResult<BoundedFile> open_bounded_entry(const HeldFolder& folder, const fs::path& name, std::uint64_t max_bytes,
                                              Links links) {
  if (!is_entry_name(name)) {
    return std::unexpected(
        BoundedReadError{BoundedReadFault::cannot_open, folder.shown(name), system_text(EINVAL), EINVAL});
  }
  return BoundedFile::open_at(folder.fd(), name, folder.shown(name), max_bytes, links);
}

}  // namespace vrl::shell
