/*
 * Gives one object exclusive hold of a world, first through a mutex inside the program and then
 * through a kernel lock on session.lock. Waiting on the mutex comes first because the file lock
 * does not wait: a second operation here queues up and does not fail as if a game were running.
 */
#include "pregen/documents/world_session_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "pregen/documents/path_lock.h"
#include "pregen/documents/session_lock_refusal.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// One key per folder, however its path is spelled or renamed meanwhile.
fs::path lock_key(const shell::HeldFolder& world) {
  // Device 8 and inode 42 give "session.lock of folder 8:42", which is only a key and not a path
  // to open. If fstat fails, the shown path serves as the key.
  struct stat info {};
  if (::fstat(world.fd(), &info) != 0) return world.shown("session.lock");
  return "session.lock of folder " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace

WorldSessionLock::WorldSessionLock(std::unique_lock<std::mutex> in_program, int fd)
    : in_program_(std::move(in_program)), fd_(fd) {}

// The moved-from object is left with -1, so its destructor does not close the descriptor and drop
// the lock.
WorldSessionLock::WorldSessionLock(WorldSessionLock&& other) noexcept
    : in_program_(std::move(other.in_program_)), fd_(std::exchange(other.fd_, -1)) {}

// This body runs before the members are destroyed, so the file lock is gone before the mutex opens
// and the next waiting operation can take it.
WorldSessionLock::~WorldSessionLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<WorldSessionLock> lock_managed_world(const shell::HeldFolder& world) {
  if (!shell::is_regular_file_at(world, "level.dat")) return fail("managed world identity level.dat is missing");
  auto in_program = lock_path(lock_key(world));
  const int fd =
      ::openat(world.fd(), "session.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(session_lock_refusal(world.path(), errno));
  // An open file description lock conflicts with the game's record lock
  // (FileChannel.tryLock) and with any other description's lock.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    ::close(fd);
    return fail(std::string(kWorldRunning));
  }
  return WorldSessionLock(std::move(in_program), fd);
}

}  // namespace vrl::pregen
