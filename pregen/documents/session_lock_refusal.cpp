#include "pregen/documents/session_lock_refusal.h"

#include <cerrno>

namespace vrl::pregen {

namespace {

// EPERM: an immutable session.lock, which not even root may open to write.
bool refuses_writing(int error) { return error == EROFS || error == EACCES || error == EPERM; }

}  // namespace

std::string session_lock_refusal(const std::filesystem::path& world_root, int open_error) {
  // Opened without following links: one planted there would have the lock
  // created or held somewhere else.
  if (open_error == ELOOP) {
    return "managed world's session.lock in " + world_root.string() + " is a symbolic link; refusing to follow it";
  }
  if (refuses_writing(open_error)) {
    return "managed world is read-only: session.lock in " + world_root.string() + " cannot be opened for writing";
  }
  return std::string(kWorldRunning);
}

}  // namespace vrl::pregen
