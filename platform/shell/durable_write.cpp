#include "platform/shell/durable_write.h"
#include "platform/shell/durable_write_points.h"

#include "platform/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::strerror(error); }

std::unexpected<DurableError> step_failed(DurableStep step, int error) {
  return std::unexpected(DurableError{step, system_text(error)});
}

bool stops_at(DurablePoint point) {
  const auto& hook = durable_write_hook();
  return hook && hook(point);
}

std::unexpected<DurableError> interrupted(DurableStep step) {
  return std::unexpected(DurableError{step, "interrupted"});
}

fs::path folder_of(const fs::path& target) {
  auto parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Writes every byte and syncs the file's data; the descriptor is closed.
DurableResult<> write_and_sync(int fd, std::string_view bytes, DurableStep step) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, at, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return step_failed(step, error);
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return step_failed(step, error);
  }
  if (::close(fd) != 0) return step_failed(step, errno);
  return {};
}

// Creates or truncates `path` with `mode` (an older file of that name takes
// it too), writes `bytes`, syncs. A file left cut short by a failure (a full
// disk) is removed.
DurableResult<> write_synced(const fs::path& path, std::string_view bytes, DurableStep create_step,
                             DurableStep write_step, mode_t mode = 0666) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return step_failed(create_step, errno);
  if (mode != 0666 && ::fchmod(fd, mode) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return step_failed(create_step, error);
  }
  auto written = write_and_sync(fd, bytes, write_step);
  if (!written) ::unlink(path.c_str());
  return written;
}

// The previous file that a backup copies: the largest the program replaces
// is a region file, which stays below 1.1 GB.
constexpr std::uint64_t kMaxReplacedFileBytes = 4ull << 30;

DurableResult<std::string> read_whole(const fs::path& path, DurableStep step) {
  auto content = read_bounded_file(path, kMaxReplacedFileBytes);
  if (!content) return std::unexpected(DurableError{step, content.error().message()});
  return std::move(*content);
}

DurableResult<> synced_copy(const fs::path& from, const fs::path& to, DurableStep step) {
  auto content = read_whole(from, step);
  if (!content) return std::unexpected(content.error());
  return write_synced(to, *content, step, step);
}

bool is_plain_file(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

DurableResult<> rename_only(const fs::path& from, const fs::path& to, DurableStep step) {
  if (::rename(from.c_str(), to.c_str()) != 0) return step_failed(step, errno);
  return {};
}

DurableResult<> rename_synced(const fs::path& from, const fs::path& to, DurableStep step) {
  if (auto renamed = rename_only(from, to, step); !renamed) return renamed;
  auto synced = sync_folder(folder_of(to));
  if (!synced) return std::unexpected(DurableError{step, synced.error().cause});
  return {};
}

// A copy that never leaves `to` cut short: written whole to a sibling of its
// own, synced, then renamed over `to`.
DurableResult<> synced_copy_replacing(const fs::path& from, const fs::path& to, DurableStep step,
                                      mode_t mode) {
  auto content = read_whole(from, step);
  if (!content) return std::unexpected(content.error());
  const fs::path fresh(to.native() + ".tmp");
  if (auto written = write_synced(fresh, *content, step, step, mode); !written) return written;
  if (auto moved = rename_synced(fresh, to, step); !moved) {
    ::unlink(fresh.c_str());
    return moved;
  }
  return {};
}

enum class BackupBy { moving, copying };

// The forms whose backup lives only during the write: the temporary sibling
// is written and synced, the previous file moved or copied to the backup,
// the temporary renamed over the target (the backup put back when that
// fails), and the backup deleted.
DurableResult<> replace_with_temporary_backup(const fs::path& target, std::string_view bytes,
                                              const DurableSiblings& siblings, BackupBy backup_by) {
  if (auto written = write_synced(siblings.temp, bytes, DurableStep::create_temp, DurableStep::write_temp);
      !written) {
    return written;
  }
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::backup);
  bool had_target = is_plain_file(target);
  if (had_target) {
    // A moved backup needs no folder sync of its own: the sync after the
    // next rename makes both lasting, and a stop in between leaves the
    // backup holding the previous file.
    auto made = backup_by == BackupBy::moving ? rename_only(target, siblings.backup, DurableStep::backup)
                                              : synced_copy(target, siblings.backup, DurableStep::backup);
    if (!made) return made;
  }
  if (stops_at(DurablePoint::backup_made)) return interrupted(DurableStep::replace);
  if (auto moved = rename_synced(siblings.temp, target, DurableStep::replace); !moved) {
    // Put the previous file back so the target is not left missing.
    if (had_target) (void)rename_synced(siblings.backup, target, DurableStep::replace);
    return moved;
  }
  if (stops_at(DurablePoint::replaced)) return interrupted(DurableStep::remove_backup);
  if (had_target) {
    if (::unlink(siblings.backup.c_str()) != 0 && errno != ENOENT) {
      return step_failed(DurableStep::remove_backup, errno);
    }
    // A moved backup that outlives a crash sits beside the new target and
    // is replaced by the next write; a copied one is synced away.
    if (backup_by == BackupBy::moving) return {};
    if (auto synced = sync_folder(folder_of(target)); !synced) {
      return std::unexpected(DurableError{DurableStep::remove_backup, synced.error().cause});
    }
  }
  return {};
}

}  // namespace

DurableSiblings DurableSiblings::beside(const fs::path& target) {
  return {fs::path(target.native() + ".tmp"), fs::path(target.native() + ".bak")};
}

DurableResult<> sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return step_failed(DurableStep::replace, errno);
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (result != 0) return step_failed(DurableStep::replace, error);
  return {};
}

DurableResult<std::optional<fs::path>> replace_with_lasting_backup(const fs::path& target,
                                                                   std::string_view bytes,
                                                                   const DurableSiblings& siblings,
                                                                   unsigned mode) {
  const auto file_mode = static_cast<mode_t>(mode);
  if (auto written = write_synced(siblings.temp, bytes, DurableStep::create_temp, DurableStep::write_temp,
                                  file_mode);
      !written) {
    return std::unexpected(written.error());
  }
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::backup);
  std::optional<fs::path> backup;
  if (is_plain_file(target)) {
    // The last good backup stays whole until its successor is on the disk.
    if (auto copied = synced_copy_replacing(target, siblings.backup, DurableStep::backup, file_mode);
        !copied) {
      ::unlink(siblings.temp.c_str());
      return std::unexpected(copied.error());
    }
    backup = siblings.backup;
  }
  if (stops_at(DurablePoint::backup_made)) return interrupted(DurableStep::replace);
  if (auto moved = rename_synced(siblings.temp, target, DurableStep::replace); !moved) {
    ::unlink(siblings.temp.c_str());
    return std::unexpected(moved.error());
  }
  return backup;
}

DurableResult<> replace_through_passing_backup(const fs::path& target, std::string_view bytes,
                                               const DurableSiblings& siblings) {
  return replace_with_temporary_backup(target, bytes, siblings, BackupBy::moving);
}

DurableResult<> replace_via_temporary(const fs::path& target, std::string_view bytes,
                                      const fs::path& temp) {
  if (auto written = write_synced(temp, bytes, DurableStep::create_temp, DurableStep::write_temp);
      !written) {
    return written;
  }
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::replace);
  return rename_synced(temp, target, DurableStep::replace);
}

DurableResult<> swap_through_candidate(const fs::path& target, std::string_view bytes,
                                       const DurableSiblings& siblings) {
  return replace_with_temporary_backup(target, bytes, siblings, BackupBy::copying);
}

DurableResult<> write_new_file(const fs::path& target, std::string_view bytes) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return step_failed(DurableStep::create_new, errno);
  if (auto written = write_and_sync(fd, bytes, DurableStep::write_new); !written) {
    ::unlink(target.c_str());
    return written;
  }
  if (auto synced = sync_folder(folder_of(target)); !synced) {
    return std::unexpected(DurableError{DurableStep::write_new, synced.error().cause});
  }
  return {};
}

std::function<bool(DurablePoint)>& durable_write_hook() {
  thread_local std::function<bool(DurablePoint)> hook;
  return hook;
}

}  // namespace vrl::shell
