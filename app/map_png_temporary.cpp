#include "app/map_png_temporary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/shell/exclusive_create.h"

namespace vrl::app {

namespace fs = std::filesystem;

namespace {

// The hidden name every save writes its image under until it is whole (or
// one of its other names, while other saves write): one name for all saves,
// so a later save finds what a stopped one left.
constexpr std::string_view kTemporaryName = ".veyra-vrl-map.png.part";

// Tries of a new temporary that a clearing save took before its lock.
constexpr int kMakeTries = 4;

// Takes the lock without waiting: true when this description holds it.
// A file system without such locks answers false to every save alike.
bool lock_now(int fd) {
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether `name` in the folder is still the file open at `fd`.
bool still_named(const shell::HeldFolder& folder, const fs::path& name, int fd) {
  struct stat open {};
  auto named = shell::entry_status(folder, name);
  return named && ::fstat(fd, &open) == 0 && named->st_dev == open.st_dev && named->st_ino == open.st_ino;
}

// Removes the temporary at `name` when a stopped save left it: a regular
// file whose lock this description gets. Opened without waiting and never
// through a link; what another save holds, or another account made
// unreachable, stays.
void remove_if_stopped(const shell::HeldFolder& folder, const fs::path& name) {
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat found {};
  if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && lock_now(fd) && still_named(folder, name, fd)) {
    (void)shell::remove_entry(folder, name);
  }
  ::close(fd);
}

}  // namespace

std::expected<MapPngTemporary, int> MapPngTemporary::make(const shell::HeldFolder& folder) {
  for (const fs::path& name : shell::unique_names(kTemporaryName)) remove_if_stopped(folder, name);
  for (int tries = 0; tries < kMakeTries; ++tries) {
    auto created = shell::create_unique(folder, kTemporaryName);
    if (!created) return std::unexpected(created.error());
    MapPngTemporary temporary(created->fd, std::move(created->path));
    // Between its making and its lock another save may have found it and
    // taken it for a leftover: that save removes it, and this one makes
    // another. Where the file system has no locks, no save removes it.
    const bool locked = lock_now(temporary.fd_);
    if (locked ? still_named(folder, temporary.name_, temporary.fd_) : errno != EWOULDBLOCK) return temporary;
  }
  return std::unexpected(EEXIST);
}

MapPngTemporary::MapPngTemporary(MapPngTemporary&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

MapPngTemporary::~MapPngTemporary() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vrl::app
