#include "platform/shell/durable_write.h"
#include "platform/shell/durable_write_points.h"
#include "platform/shell/exclusive_create.h"

#include "platform/bounded_read.h"
#include "platform/system_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

// Bytes read and written at a time by the streamed copies.
constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;

// The previous file that a backup copies: the largest the program replaces
// is a region file, which stays below 1.1 GB.
constexpr std::uint64_t kMaxReplacedFileBytes = 4ull << 30;

// Opens the file a copy reads: by its path, or in a held folder.
using OpenSource = std::function<BoundedResult<BoundedFile>()>;

std::unexpected<DurableError> step_failed(DurableStep step, int error) {
  return std::unexpected(DurableError{step, system_text(error)});
}

std::unexpected<DurableError> interrupted(DurableStep step) {
  return std::unexpected(DurableError{step, "interrupted"});
}

// The names a write uses in its folder are plain names, so no step of it
// passes through another folder.
DurableResult<> check_names(DurableStep step, std::initializer_list<const fs::path*> names) {
  for (const fs::path* name : names) {
    if (!is_entry_name(*name)) return step_failed(step, EINVAL);
  }
  return {};
}

// Writes every byte; false with errno set on failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes every byte and syncs the file's data; the descriptor is closed.
DurableResult<> write_and_sync(int fd, std::string_view bytes, DurableStep step) {
  if (!write_all(fd, bytes)) {
    int error = errno;
    ::close(fd);
    return step_failed(step, error);
  }
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return step_failed(step, error);
  }
  if (::close(fd) != 0) return step_failed(step, errno);
  return {};
}

// Writes `bytes` into the file just created and syncs it. Answers the name
// it has; a file left cut short by a failure (a full disk) is removed.
DurableResult<fs::path> fill_created(const HeldFolder& folder, CreatedFile created, std::string_view bytes,
                                     DurableStep write_step) {
  if (auto written = write_and_sync(created.fd, bytes, write_step); !written) {
    (void)remove_entry(folder, created.path);
    return std::unexpected(written.error());
  }
  return std::move(created.path);
}

// Creates a new file under `planned` or another name beside it, writes
// `bytes`, syncs. Answers the name it has.
DurableResult<fs::path> write_synced(const HeldFolder& folder, const fs::path& planned, std::string_view bytes,
                                     DurableStep create_step, DurableStep write_step, mode_t mode = 0666) {
  auto created = create_unique(folder, planned, mode);
  if (!created) return step_failed(create_step, created.error());
  return fill_created(folder, std::move(*created), bytes, write_step);
}

// A symbolic link where the program writes is refused, not replaced: the
// user (or a download) put it there meaning another file.
DurableResult<> refuse_link_at(const HeldFolder& folder, const fs::path& name) {
  if (auto status = entry_status(folder, name); status && S_ISLNK(status->st_mode)) {
    return std::unexpected(DurableError{DurableStep::refuse_link, link_refusal(folder, name)});
  }
  return {};
}

DurableResult<> rename_only(const HeldFolder& folder, const fs::path& from, const fs::path& to, DurableStep step) {
  if (auto renamed = rename_entry(folder, from, folder, to); !renamed) return step_failed(step, renamed.error());
  return {};
}

DurableResult<> rename_synced(const HeldFolder& folder, const fs::path& from, const fs::path& to, DurableStep step) {
  if (auto renamed = rename_only(folder, from, to, step); !renamed) return renamed;
  auto synced = sync_folder(folder);
  if (!synced) return std::unexpected(DurableError{step, synced.error().cause});
  return {};
}

// Renames the new temporary over the target; a temporary that cannot take
// its place is removed. Once it has, the leftovers of earlier writes stopped
// by a crash go too.
DurableResult<> move_temporary_into_place(const HeldFolder& folder, const fs::path& used, const fs::path& planned,
                                          const fs::path& target) {
  if (auto moved = rename_synced(folder, used, target, DurableStep::replace); !moved) {
    (void)remove_entry(folder, used);
    return moved;
  }
  remove_leftovers(folder, planned);
  return {};
}

// Streams the source into `fd` and syncs the data; the descriptor is
// closed. A source that cannot be read fails as `step` too.
DurableResult<> copy_and_sync(const OpenSource& open_source, int fd, DurableStep step,
                              const std::function<void(std::string_view)>& observe) {
  auto in = open_source();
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
DurableResult<> synced_copy_replacing(const HeldFolder& folder, const fs::path& from, const fs::path& to,
                                      DurableStep step, mode_t mode) {
  const fs::path planned(to.native() + ".tmp");
  auto created = create_unique(folder, planned, mode);
  if (!created) return step_failed(step, created.error());
  const OpenSource source = [&] { return open_bounded_entry(folder, from, kMaxReplacedFileBytes); };
  if (auto copied = copy_and_sync(source, created->fd, step, {}); !copied) {
    (void)remove_entry(folder, created->path);
    return copied;
  }
  if (auto moved = rename_synced(folder, created->path, to, step); !moved) {
    (void)remove_entry(folder, created->path);
    return moved;
  }
  remove_leftovers(folder, planned);
  return {};
}

int link_files(const HeldFolder& folder, const fs::path& from, const fs::path& to) {
  if (int refused = durable_link_refusal(); refused != 0) return refused;
  return ::linkat(folder.fd(), from.c_str(), folder.fd(), to.c_str(), 0) == 0 ? 0 : errno;
}

// A second name for the live file, so the previous content stays reachable
// while the live name never goes away; a synced copy where links are not
// to be had.
DurableResult<> keep_previous_copy(const HeldFolder& folder, const fs::path& target, const fs::path& previous) {
  int error = link_files(folder, target, previous);
  if (error == EEXIST) {
    // The live target is there, so whatever holds the name is a leftover of
    // a stopped write (or something planted): it goes as a name only, a
    // link's target untouched.
    if (auto removed = remove_entry(folder, previous); !removed && removed.error() != ENOENT) {
      return step_failed(DurableStep::backup, removed.error());
    }
    error = link_files(folder, target, previous);
  }
  if (error == 0) return {};
  if (!links_unsupported(error)) return step_failed(DurableStep::backup, error);
  return synced_copy_replacing(folder, target, previous, DurableStep::backup, 0666);
}

enum class BackupBy { moving, linking };

// The forms whose backup lives only during the write: the temporary sibling
// is written and synced, the previous file moved to the backup or kept
// there as a second name, the temporary renamed over the target (a moved
// backup put back when that fails), and the backup deleted. A kept copy
// means the target's name is never absent.
DurableResult<> replace_with_temporary_backup(const HeldFolder& folder, const fs::path& target, std::string_view bytes,
                                              const DurableSiblings& siblings, BackupBy backup_by) {
  if (auto named = check_names(DurableStep::create_temp, {&target, &siblings.temp, &siblings.backup}); !named) {
    return named;
  }
  if (auto refused = refuse_link_at(folder, target); !refused) return refused;
  auto temp = write_synced(folder, siblings.temp, bytes, DurableStep::create_temp, DurableStep::write_temp);
  if (!temp) return std::unexpected(temp.error());
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::backup);
  bool had_target = is_regular_file_at(folder, target);
  if (had_target) {
    // A moved backup needs no folder sync of its own: the sync after the
    // next rename makes both lasting, and a stop in between leaves the
    // backup holding the previous file.
    auto made = backup_by == BackupBy::moving ? rename_only(folder, target, siblings.backup, DurableStep::backup)
                                              : keep_previous_copy(folder, target, siblings.backup);
    if (!made) {
      (void)remove_entry(folder, *temp);
      return made;
    }
  }
  if (stops_at(DurablePoint::backup_made)) return interrupted(DurableStep::replace);
  if (auto moved = rename_synced(folder, *temp, target, DurableStep::replace); !moved) {
    // A moved previous file goes back so the target is not left missing; a
    // kept copy is only a second name of the untouched target. The
    // candidate stays for a look and goes with the next write's leftovers.
    if (had_target) {
      if (backup_by == BackupBy::moving) {
        (void)rename_synced(folder, siblings.backup, target, DurableStep::replace);
      } else {
        (void)remove_entry(folder, siblings.backup);
      }
    }
    return moved;
  }
  remove_leftovers(folder, siblings.temp);
  if (stops_at(DurablePoint::replaced)) return interrupted(DurableStep::remove_backup);
  if (had_target) {
    if (auto removed = remove_entry(folder, siblings.backup); !removed && removed.error() != ENOENT) {
      return step_failed(DurableStep::remove_backup, removed.error());
    }
    // A moved backup that outlives a crash sits beside the new target and
    // is replaced by the next write; a kept copy is synced away.
    if (backup_by == BackupBy::moving) return {};
    if (auto synced = sync_folder(folder); !synced) {
      return std::unexpected(DurableError{DurableStep::remove_backup, synced.error().cause});
    }
  }
  return {};
}

DurableResult<> copy_into_new_file(const OpenSource& source, const HeldFolder& folder, const fs::path& name,
                                   unsigned mode, const std::function<void(std::string_view)>& observe) {
  auto fd = create_exclusive(folder, name, static_cast<mode_t>(mode));
  if (!fd) return step_failed(DurableStep::create_new, fd.error());
  if (auto copied = copy_and_sync(source, *fd, DurableStep::write_new, observe); !copied) {
    (void)remove_entry(folder, name);
    return copied;
  }
  return {};
}

DurableResult<> replace_with_copy_of(const HeldFolder& folder, const fs::path& name, const OpenSource& source,
                                     const fs::path& temp) {
  if (auto named = check_names(DurableStep::create_temp, {&name, &temp}); !named) return named;
  if (auto refused = refuse_link_at(folder, name); !refused) return refused;
  auto created = create_unique(folder, temp);
  if (!created) return step_failed(DurableStep::create_temp, created.error());
  if (auto copied = copy_and_sync(source, created->fd, DurableStep::write_temp, {}); !copied) {
    (void)remove_entry(folder, created->path);
    return copied;
  }
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::replace);
  return move_temporary_into_place(folder, created->path, temp, name);
}

// The folder of a target named by its path, as it is; a folder that cannot
// be opened fails as `step`, the first step the write would have met it at.
DurableResult<HeldFolder> folder_of(const fs::path& target, DurableStep step) {
  auto folder = HeldFolder::open(target.parent_path());
  if (!folder) return step_failed(step, folder.error());
  return std::move(*folder);
}

DurableSiblings names_of(const DurableSiblings& siblings) {
  return {siblings.temp.filename(), siblings.backup.filename()};
}

}  // namespace

std::string link_refusal(const HeldFolder& folder, const fs::path& name) {
  return "refusing to write through the symbolic link " + folder.shown(name).string();
}

DurableSiblings DurableSiblings::beside(const fs::path& target) {
  return {fs::path(target.native() + ".tmp"), fs::path(target.native() + ".bak")};
}

DurableResult<> sync_folder(const HeldFolder& folder) {
  if (::fsync(folder.fd()) != 0) return step_failed(DurableStep::replace, errno);
  return {};
}

DurableResult<> sync_folder(const fs::path& folder) {
  auto held = HeldFolder::open(folder);
  if (!held) return step_failed(DurableStep::replace, held.error());
  return sync_folder(*held);
}

DurableResult<std::optional<fs::path>> replace_with_lasting_backup(const HeldFolder& folder, const fs::path& name,
                                                                   std::string_view bytes,
                                                                   const DurableSiblings& siblings, unsigned mode) {
  if (auto named = check_names(DurableStep::create_temp, {&name, &siblings.temp, &siblings.backup}); !named) {
    return std::unexpected(named.error());
  }
  if (auto refused = refuse_link_at(folder, name); !refused) return std::unexpected(refused.error());
  const auto file_mode = static_cast<mode_t>(mode);
  auto temp = write_synced(folder, siblings.temp, bytes, DurableStep::create_temp, DurableStep::write_temp, file_mode);
  if (!temp) return std::unexpected(temp.error());
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::backup);
  std::optional<fs::path> backup;
  if (is_regular_file_at(folder, name)) {
    // The last good backup stays whole until its successor is on the disk.
    if (auto copied = synced_copy_replacing(folder, name, siblings.backup, DurableStep::backup, file_mode); !copied) {
      (void)remove_entry(folder, *temp);
      return std::unexpected(copied.error());
    }
    backup = folder.shown(siblings.backup);
  }
  if (stops_at(DurablePoint::backup_made)) return interrupted(DurableStep::replace);
  if (auto moved = move_temporary_into_place(folder, *temp, siblings.temp, name); !moved) {
    return std::unexpected(moved.error());
  }
  return backup;
}

DurableResult<std::optional<fs::path>> replace_with_lasting_backup(const fs::path& target, std::string_view bytes,
                                                                   const DurableSiblings& siblings, unsigned mode) {
  auto folder = folder_of(target, DurableStep::create_temp);
  if (!folder) return std::unexpected(folder.error());
  auto kept = replace_with_lasting_backup(*folder, target.filename(), bytes, names_of(siblings), mode);
  if (kept && *kept) *kept = siblings.backup;
  return kept;
}

DurableResult<> replace_through_passing_backup(const HeldFolder& folder, const fs::path& name, std::string_view bytes,
                                               const DurableSiblings& siblings) {
  return replace_with_temporary_backup(folder, name, bytes, siblings, BackupBy::moving);
}

DurableResult<> replace_through_passing_backup(const fs::path& target, std::string_view bytes,
                                               const DurableSiblings& siblings) {
  auto folder = folder_of(target, DurableStep::create_temp);
  if (!folder) return std::unexpected(folder.error());
  return replace_through_passing_backup(*folder, target.filename(), bytes, names_of(siblings));
}

DurableResult<> replace_via_temporary(const HeldFolder& folder, const fs::path& name, std::string_view bytes,
                                      const fs::path& temp, unsigned mode) {
  if (auto named = check_names(DurableStep::create_temp, {&name, &temp}); !named) return named;
  if (auto refused = refuse_link_at(folder, name); !refused) return refused;
  auto used =
      write_synced(folder, temp, bytes, DurableStep::create_temp, DurableStep::write_temp, static_cast<mode_t>(mode));
  if (!used) return std::unexpected(used.error());
  if (stops_at(DurablePoint::temp_written)) return interrupted(DurableStep::replace);
  return move_temporary_into_place(folder, *used, temp, name);
}

DurableResult<> replace_via_temporary(const fs::path& target, std::string_view bytes, const fs::path& temp,
                                      unsigned mode) {
  auto folder = folder_of(target, DurableStep::create_temp);
  if (!folder) return std::unexpected(folder.error());
  return replace_via_temporary(*folder, target.filename(), bytes, temp.filename(), mode);
}

DurableResult<> swap_through_candidate(const HeldFolder& folder, const fs::path& name, std::string_view bytes,
                                       const DurableSiblings& siblings) {
  return replace_with_temporary_backup(folder, name, bytes, siblings, BackupBy::linking);
}

DurableResult<> swap_through_candidate(const fs::path& target, std::string_view bytes,
                                       const DurableSiblings& siblings) {
  auto folder = folder_of(target, DurableStep::create_temp);
  if (!folder) return std::unexpected(folder.error());
  return swap_through_candidate(*folder, target.filename(), bytes, names_of(siblings));
}

DurableResult<> write_new_file(const HeldFolder& folder, const fs::path& name, std::string_view bytes) {
  auto fd = create_exclusive(folder, name);
  if (!fd) return step_failed(DurableStep::create_new, fd.error());
  if (auto written = write_and_sync(*fd, bytes, DurableStep::write_new); !written) {
    (void)remove_entry(folder, name);
    return written;
  }
  if (auto synced = sync_folder(folder); !synced) {
    return std::unexpected(DurableError{DurableStep::write_new, synced.error().cause});
  }
  return {};
}

DurableResult<> write_new_file(const fs::path& target, std::string_view bytes) {
  auto folder = folder_of(target, DurableStep::create_new);
  if (!folder) return std::unexpected(folder.error());
  return write_new_file(*folder, target.filename(), bytes);
}

DurableResult<> copy_to_new_file(const HeldFolder& source_folder, const fs::path& source, const HeldFolder& folder,
                                 const fs::path& name, std::uint64_t max_source_bytes, unsigned mode,
                                 const std::function<void(std::string_view)>& observe) {
  return copy_into_new_file([&] { return open_bounded_entry(source_folder, source, max_source_bytes); }, folder, name,
                            mode, observe);
}

DurableResult<> copy_to_new_file(const fs::path& source, const fs::path& target, std::uint64_t max_source_bytes,
                                 unsigned mode, const std::function<void(std::string_view)>& observe) {
  auto folder = folder_of(target, DurableStep::create_new);
  if (!folder) return std::unexpected(folder.error());
  return copy_into_new_file([&] { return BoundedFile::open(source, max_source_bytes); }, *folder, target.filename(),
                            mode, observe);
}

DurableResult<> replace_with_copy(const HeldFolder& folder, const fs::path& name, const HeldFolder& source_folder,
                                  const fs::path& source, const fs::path& temp, std::uint64_t max_source_bytes) {
  return replace_with_copy_of(
      folder, name, [&] { return open_bounded_entry(source_folder, source, max_source_bytes); }, temp);
}

DurableResult<> replace_with_copy(const fs::path& target, const fs::path& source, const fs::path& temp,
                                  std::uint64_t max_source_bytes) {
  auto folder = folder_of(target, DurableStep::create_temp);
  if (!folder) return std::unexpected(folder.error());
  return replace_with_copy_of(
      *folder, target.filename(), [&] { return BoundedFile::open(source, max_source_bytes); }, temp.filename());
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
