#pragma once
// The write lock a reset or a restore holds on the world's session.lock for
// its whole run, as the game does while a world is open: a game or server
// started meanwhile cannot take the world, and two operations of this
// program on one world run one after the other.
#include <filesystem>
#include <mutex>

#include "platform/result.h"
#include "platform/shell/held_folder.h"

namespace vrl::pregen {

class WorldSessionLock {
 public:
  WorldSessionLock(std::unique_lock<std::mutex> in_program, int fd);
  WorldSessionLock(WorldSessionLock&& other) noexcept;
  WorldSessionLock& operator=(WorldSessionLock&&) = delete;
  WorldSessionLock(const WorldSessionLock&) = delete;
  WorldSessionLock& operator=(const WorldSessionLock&) = delete;
  // Closing the descriptor releases the lock.
  ~WorldSessionLock();

 private:
  std::unique_lock<std::mutex> in_program_;
  int fd_;
};

// In the held world root (open_managed_world_root): level.dat must be a
// regular file ("managed world identity level.dat is missing"). Waits for
// this program's other operation on the same folder, then locks
// session.lock (created when missing) for writing without waiting; a lock
// held by another process, or a session.lock that cannot be opened for
// writing, gives "managed world appears to be running; session.lock is
// held", or the read-only text where the world may not be written
// (session_lock_refusal).
Result<WorldSessionLock> lock_managed_world(const shell::HeldFolder& world);

}  // namespace vrl::pregen
