/*
 * Decides whether a world's level.dat is the registered one and whether another process holds its
 * session.lock. Both fingerprint checks hash level.dat, one by path and one inside a held folder,
 * and meet in same_fingerprint, which compares the hash with the profile. The identity check looks
 * for level.dat first and then probes the lock. The probe takes no lock, so its answer describes
 * only the moment of the call.
 */
#include "pregen/documents/world_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/digest.h"
#include "platform/json_io.h"
#include "pregen/documents/file_kind.h"
#include "pregen/documents/session_lock_refusal.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlockBytes = 1u << 20;

Result<std::string> hashed(const std::expected<std::string, BoundedReadError>& digest, const fs::path& path) {
  if (!digest) return fail("could not hash " + path.string() + ": " + digest.error().cause);
  return *digest;
}

// The profile is judged before the hash result, so a profile without a text fingerprint gives that
// error even when level.dat could not be hashed. The comparison is exact, letter case included.
Status same_fingerprint(const json::Json& profile, const Result<std::string>& actual) {
  const json::Json* found = profile.is_object() && profile.contains("fingerprint") ? &profile["fingerprint"] : nullptr;
  if (!found || !found->is_string()) return fail("managed world fingerprint missing");
  const std::string& expected = found->get_ref<const std::string&>();
  if (!actual) return fail(actual.error());
  if (expected != *actual) {
    return fail("managed world fingerprint changed: expected " + expected + ", actual " + *actual);
  }
  return {};
}

}  // namespace

Result<std::string> sha256_file(const fs::path& path, std::uint64_t max_bytes) {
  return hashed(digest::file_hex(digest::Algorithm::sha256, path, kHashBlockBytes, max_bytes), path);
}

Result<shell::HeldFolder> open_managed_world_root(const fs::path& world_root) {
  auto opened = shell::HeldFolder::open_through_own_link(world_root);
  // There are two levels of result: a failure here is a refused link, while a success that holds
  // nothing means that no folder was there.
  if (!opened) {
    return fail(world_root.string() +
                " is a symbolic link that belongs to another user; refusing to follow it; register the folder it "
                "points to instead");
  }
  if (!*opened) return fail("managed world identity level.dat is missing");
  return std::move(**opened);
}

Result<std::string> level_dat_fingerprint(const shell::HeldFolder& world) {
  const fs::path name = "level.dat";
  // The file is opened relative to the held folder, so renaming or replacing the world's path
  // meanwhile cannot switch the hash to another world. The size limit is applied at this open; the
  // hashing call below gets none.
  auto file = shell::open_bounded_entry(world, name, kMaxLevelDatBytes);
  if (!file) return hashed(std::unexpected(std::move(file.error())), world.shown(name));
  return hashed(digest::file_hex(digest::Algorithm::sha256, *file, kHashBlockBytes), world.shown(name));
}

// The game's Java process holds session.lock with FileChannel.tryLock, a
// record lock; an open of the file succeeds regardless, so the lock itself
// is tested. Open file description locks see the locks of every other
// process.
Result<SessionLockHolder> find_session_lock_holder(const fs::path& world_root) {
  const fs::path lock_file = world_root / "session.lock";
  struct stat info {};
  if (::stat(lock_file.c_str(), &info) != 0) return SessionLockHolder{};
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return fail(session_lock_refusal(world_root, errno));
  // The zeroed struct matters: the open file description commands require l_pid to be 0 on entry
  // and fail otherwise.
  struct flock probe {};
  // A write lock conflicts with read locks and write locks alike, so the probe finds either kind.
  // Start 0 with length 0 covers the file to its end, however long it grows.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  const bool probed = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
  ::close(fd);
  // A lock that cannot be tested counts as held.
  if (!probed) return SessionLockHolder{true, std::nullopt};
  // The call overwrites the probe: F_UNLCK means that nothing conflicts, otherwise the fields
  // describe a conflicting lock. An open file description lock reports -1 as its process, so the
  // world counts as held with no pid.
  if (probe.l_type == F_UNLCK) return SessionLockHolder{};
  if (probe.l_pid <= 0) return SessionLockHolder{true, std::nullopt};
  return SessionLockHolder{true, static_cast<std::uint32_t>(probe.l_pid)};
}

Status check_managed_world_identity(const fs::path& world_root) {
  if (!names_regular_file(world_root / "level.dat")) return fail("managed world identity level.dat is missing");
  auto holder = find_session_lock_holder(world_root);
  if (!holder) return fail(holder.error());
  if (holder->held) return fail(std::string(kWorldRunning));
  return {};
}

Status check_managed_world_fingerprint(const json::Json& profile, const fs::path& world_root) {
  return same_fingerprint(profile, sha256_file(world_root / "level.dat", kMaxLevelDatBytes));
}

Status check_managed_world_fingerprint(const json::Json& profile, const shell::HeldFolder& world) {
  return same_fingerprint(profile, level_dat_fingerprint(world));
}

}  // namespace vrl::pregen
