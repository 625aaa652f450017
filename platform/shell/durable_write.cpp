#include "platform/shell/durable_write.h"
#include "platform/shell/durable_write_points.h"
#include "platform/shell/exclusive_create.h"

#include "platform/bounded_read.h"
#include "platform/system_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

// Bytes read and written at a time by the streamed copies.
constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;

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

// Creates a new file under `planned` or another name beside it, writes
// `bytes`, syncs. Answers the name it has. A file left cut short by a failure
// (a full disk) is removed.
DurableResult<fs::path> write_synced(const fs::path& planned, std::string_view bytes, DurableStep create_step,
                                     DurableStep write_step, mode_t mode = 0666) {
  auto created = create_unique(planned, mode);
  if (!created) return step_failed(create_step, created.error());
  if (auto written = write_and_sync(created->fd, bytes, write_step); !written) {
    ::unlink(created->path.c_str());
    return std::unexpected(written.error());
  }
  return std::move(created->path);
}

// A symbolic link where the program writes is refused, not replaced: the
// user (or a download) put it there meaning another file.
DurableResult<> refuse_link_at(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected(
        DurableError{DurableStep::refuse_link, "refusing to write through the symbolic link " + target.string()});
  }
  return {};
}

// The previous file that a backup copies: the largest the program replaces
// is a region file, which stays below 1.1 GB.
constexpr std::uint64_t kMaxReplacedFileBytes = 4ull << 30;

bool is_plain_file(const fs::path& path) {
  struct stat info {};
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

// Renames the new temporary over the target; a temporary that cannot take
// its place is removed. Once it has, the leftovers of earlier writes stopped
// by a crash go too.
DurableResult<> move_temporary_into_place(const fs::path& used, const fs::path& planned, const fs::path& target) {
  if (auto moved = rename_synced(used, target, DurableStep::replace); !moved) {
    ::unlink(used.c_str());
    return moved;
  }
  remove_leftovers(planned);
  return {};
}

// Streams the file at `source` into `fd` and syncs the data; the descriptor
// is closed. A source that cannot be read fails as `step` too.
DurableResult<> copy_and_sync(const fs::path& source, std::uint64_t max_source_bytes, int fd, DurableStep step,
                              const std::function<void(std::string_view)>& observe) {
  auto in = BoundedFile::open(source, max_source_bytes);
  auto refused = [&](const BoundedReadError& error) {
    ::close(fd);
    return std::unexpected(DurableError{step, error.message()});
  };
  if (!in) return refused(in.error());
  std::vector<char> buffer(kCopyBlockBytes);
  for (;;) {
    auto got = in->read_some(buffer.data(), buffer.size());
    if (!got) return refused(got.error());
    if (*got == 0) break;
    const std::string_view block(buffer.data(), *got);
    if (observe) observe(block);
    for (std::size_t done = 0; done < block.size();) {
      const ssize_t put = ::write(fd, block.data() + done, block.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return step_failed(step, error);
      }
      done += static_cast<std::size_t>(put);
    }
  }
  if (::fdatasync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return step_failed(step, error);
  }
  if (::close(fd) != 0) return step_failed(step, errno);
  return {};
}

// A copy that never leaves `to` cut short: streamed whole into a new sibling
// of its own, synced, then renamed over `to`.
DurableResult<> synced_copy_replacing(const fs::path& from, const fs::path& to, DurableStep step, mode_t mode) {
  const fs::path planned(to.native() + ".tmp");
  auto created = create_unique(planned, mode);
  if (!created) return step_failed(step, created.error());
  if (auto copied = copy_and_sync(from, kMaxReplacedFileBytes, created->fd, step, {}); !copied) {
    ::unlink(created->path.c_str());
    return copied;
  }
  if (auto moved = rename_synced(created->path, to, step); !moved) {
    ::unlink(created->path.c_str());
    return moved;
  }
  remove_leftovers(planned);
  return {};
}

// What link(2) answers on a file system that cannot give a file a second
// name (FAT, some network shares); the previous copy is then copied.
bool links_unsupported(int error) {
  return error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

int link_files(const fs::path& from, const fs::path& to) {
  if (int refused = durable_link_refusal(); refused != 0) return refused;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A second name for the live file, so the previous content stays reachable
// while the live name never goes away; a synced copy where links are not
// to be had.
DurableResult<> keep_previous_copy(const fs::path& target, const fs::path& previous) {
  int error = link_files(target, previous);
  if (error == EEXIST) {
    // The live target is there, so whatever holds the name is a leftover of
    // a stopped write (or something planted): it goes as a name only, a
    // link's target untouched.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT) return step_failed(DurableStep::backup, errno);
    error = link_files(target, previous);
  }
  if (error == 0) return {};
  if (!links_unsupported(error)) return step_failed(DurableStep::backup, error);
  return synced_copy_replacing(target, previous, DurableStep::backup, 0666);
}

enum class BackupBy { moving, linking };

// The forms whose backup lives only during the write: the temporary sibling
// is written and synced, the previous file moved to the backup or kept
// there as a second name, the temporary renamed over the target (a moved
// backup put back when that fails), and the backup deleted. A kept copy
// means the target's name is never absent.
DurableResult<> replace_with_temporary_backup(const fs::path& target, std::string_view bytes,
                                              const DurableSiblings& siblings, BackupBy backup_by) {
  if (auto refused = refuse_link_at(target); !refused) return refused;
  auto temp = write_synced(siblings.temp, bytes, DurableStep::create_temp, DurableStep::write_temp);
  if (!temp) return std::unexpected(temp.error());
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::backup);
  bool had_target = is_plain_file(target);
  if (had_target) {
    // A moved backup needs no folder sync of its own: the sync after the
    // next rename makes both lasting, and a stop in between leaves the
    // backup holding the previous file.
    auto made = backup_by == BackupBy::moving ? rename_only(target, siblings.backup, DurableStep::backup)
                                              : keep_previous_copy(target, siblings.backup);
    if (!made) {
      ::unlink(temp->c_str());
      return made;
    }
  }
  if (stops_at(DurablePoint::backup_made)) return interrupted(DurableStep::replace);
  if (auto moved = rename_synced(*temp, target, DurableStep::replace); !moved) {
    // A moved previous file goes back so the target is not left missing; a
    // kept copy is only a second name of the untouched target. The
    // candidate stays for a look and goes with the next write's leftovers.
    if (had_target) {
      if (backup_by == BackupBy::moving) {
        (void)rename_synced(siblings.backup, target, DurableStep::replace);
      } else {
        ::unlink(siblings.backup.c_str());
      }
    }
    return moved;
  }
  remove_leftovers(siblings.temp);
  if (stops_at(DurablePoint::replaced)) return interrupted(DurableStep::remove_backup);
  if (had_target) {
    if (::unlink(siblings.backup.c_str()) != 0 && errno != ENOENT) {
      return step_failed(DurableStep::remove_backup, errno);
    }
    // A moved backup that outlives a crash sits beside the new target and
    // is replaced by the next write; a kept copy is synced away.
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

DurableResult<std::optional<fs::path>> replace_with_lasting_backup(const fs::path& target, std::string_view bytes,
                                                                   const DurableSiblings& siblings, unsigned mode) {
  if (auto refused = refuse_link_at(target); !refused) return std::unexpected(refused.error());
  const auto file_mode = static_cast<mode_t>(mode);
  auto temp = write_synced(siblings.temp, bytes, DurableStep::create_temp, DurableStep::write_temp, file_mode);
  if (!temp) return std::unexpected(temp.error());
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::backup);
  std::optional<fs::path> backup;
  if (is_plain_file(target)) {
    // The last good backup stays whole until its successor is on the disk.
    if (auto copied = synced_copy_replacing(target, siblings.backup, DurableStep::backup, file_mode); !copied) {
      ::unlink(temp->c_str());
      return std::unexpected(copied.error());
    }
    backup = siblings.backup;
  }
  if (stops_at(DurablePoint::backup_made)) return interrupted(DurableStep::replace);
  if (auto moved = move_temporary_into_place(*temp, siblings.temp, target); !moved) {
    return std::unexpected(moved.error());
  }
  return backup;
}

DurableResult<> replace_through_passing_backup(const fs::path& target, std::string_view bytes,
                                               const DurableSiblings& siblings) {
  return replace_with_temporary_backup(target, bytes, siblings, BackupBy::moving);
}

DurableResult<> replace_via_temporary(const fs::path& target, std::string_view bytes, const fs::path& temp,
                                      unsigned mode) {
  if (auto refused = refuse_link_at(target); !refused) return refused;
  auto used = write_synced(temp, bytes, DurableStep::create_temp, DurableStep::write_temp, static_cast<mode_t>(mode));
  if (!used) return std::unexpected(used.error());
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::replace);
  return move_temporary_into_place(*used, temp, target);
}

DurableResult<> swap_through_candidate(const fs::path& target, std::string_view bytes,
                                       const DurableSiblings& siblings) {
  return replace_with_temporary_backup(target, bytes, siblings, BackupBy::linking);
}

DurableResult<> write_new_file(const fs::path& target, std::string_view bytes) {
  auto fd = create_exclusive(target);
  if (!fd) return step_failed(DurableStep::create_new, fd.error());
  if (auto written = write_and_sync(*fd, bytes, DurableStep::write_new); !written) {
    ::unlink(target.c_str());
    return written;
  }
  if (auto synced = sync_folder(folder_of(target)); !synced) {
    return std::unexpected(DurableError{DurableStep::write_new, synced.error().cause});
  }
  return {};
}

DurableResult<> copy_to_new_file(const fs::path& source, const fs::path& target, std::uint64_t max_source_bytes,
                                 unsigned mode, const std::function<void(std::string_view)>& observe) {
  auto fd = create_exclusive(target, static_cast<mode_t>(mode));
  if (!fd) return step_failed(DurableStep::create_new, fd.error());
  if (auto copied = copy_and_sync(source, max_source_bytes, *fd, DurableStep::write_new, observe); !copied) {
    ::unlink(target.c_str());
    return copied;
  }
  return {};
}

DurableResult<> replace_with_copy(const fs::path& target, const fs::path& source, const fs::path& temp,
                                  std::uint64_t max_source_bytes) {
  if (auto refused = refuse_link_at(target); !refused) return refused;
  auto created = create_unique(temp);
  if (!created) return step_failed(DurableStep::create_temp, created.error());
  if (auto copied = copy_and_sync(source, max_source_bytes, created->fd, DurableStep::write_temp, {}); !copied) {
    ::unlink(created->path.c_str());
    return copied;
  }
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::replace);
  return move_temporary_into_place(created->path, temp, target);
}

std::function<bool(DurablePoint)>& durable_write_hook() {
  thread_local std::function<bool(DurablePoint)> hook;
  return hook;
}

int& durable_link_refusal() {
  thread_local int refusal = 0;
  return refusal;
}

}  // namespace vrl::shell
