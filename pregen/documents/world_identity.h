#pragma once
// The checks made before the program writes into a managed world, starts a
// server on it or reads its chunks: the world is there and no game or
// server holds it open, and its level.dat is the one registered.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "platform/shell/held_folder.h"

namespace vrl::pregen {

// The largest level.dat hashed or read; a world's is a few kilobytes.
inline constexpr std::size_t kMaxLevelDatBytes = 64u * 1024u * 1024u;

// SHA-256 of the whole file as 64 lower-case hex digits; a file that is not
// a regular one, or larger than max_bytes, is refused before it is hashed.
Result<std::string> sha256_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The world's root, held for an operation that writes into the world, so
// that its lock, its fingerprint and every read and write are the one
// folder's (lock_managed_world, the fingerprint check, the dimension's
// folders). A link at its own name that belongs to the program's user or
// to root is followed, once: a world kept on another disk. Another user's
// link there is refused, since it could be made to name any world ("{root}
// is a symbolic link that belongs to another user; refusing to follow it;
// register the folder it points to instead"). No folder there: "managed
// world identity level.dat is missing".
Result<shell::HeldFolder> open_managed_world_root(const std::filesystem::path& world_root);

// sha256_file of the held world's level.dat.
Result<std::string> level_dat_fingerprint(const shell::HeldFolder& world);

// Who holds a world's session.lock: a game or a server, this program's or
// another's. The system names the holder's process when it holds the lock
// as the game does (a record lock); a lock of an open file description,
// such as this program's own reset, has no single process.
struct SessionLockHolder {
  bool held = false;
  std::optional<std::uint32_t> pid;
};

// Not held when session.lock is absent; session_lock_refusal's text when it
// cannot be opened for writing. Nothing is created, and no lock is taken.
Result<SessionLockHolder> find_session_lock_holder(const std::filesystem::path& world_root);

// level.dat is a regular file and session.lock, when present, can be opened
// for writing (else session_lock_refusal's text) and is not locked by another
// process. Changes nothing on disk.
Status check_managed_world_identity(const std::filesystem::path& world_root);

// The profile's "fingerprint" equals the SHA-256 of the world's level.dat.
Status check_managed_world_fingerprint(const json::Json& profile, const std::filesystem::path& world_root);
Status check_managed_world_fingerprint(const json::Json& profile, const shell::HeldFolder& world);

}  // namespace vrl::pregen
