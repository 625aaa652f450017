#include "pregen/documents/world_session_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "pregen/documents/file_kind.h"
#include "pregen/documents/path_lock.h"
#include "pregen/documents/session_lock_refusal.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// One spelling per world, so two paths to the same folder share the lock.
fs::path lock_key(const fs::path& lock_file) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(lock_file, ec);
  return ec ? lock_file : canonical;
}

}  // namespace

WorldSessionLock::WorldSessionLock(std::unique_lock<std::mutex> in_program, int fd)
    : in_program_(std::move(in_program)), fd_(fd) {}

WorldSessionLock::WorldSessionLock(WorldSessionLock&& other) noexcept
    : in_program_(std::move(other.in_program_)), fd_(std::exchange(other.fd_, -1)) {}

WorldSessionLock::~WorldSessionLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<WorldSessionLock> lock_managed_world(const fs::path& world_root) {
  if (!names_regular_file(world_root / "level.dat")) return fail("managed world identity level.dat is missing");
  const fs::path lock_file = world_root / "session.lock";
  auto in_program = lock_path(lock_key(lock_file));
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(session_lock_refusal(world_root, errno));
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
