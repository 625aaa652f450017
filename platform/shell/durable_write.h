#pragma once
// The ways the program writes a file so that a crash or power cut at any
// moment leaves either the old or the new content readable. Every form syncs
// the file's data before a rename and the folder after it, so the rename
// itself is on the disk before the call returns.
//
//  - replace_with_lasting_backup: temporary sibling, synced; the previous
//    file copied to a new file, synced and renamed over the backup, which
//    stays; temporary renamed over target. A failed write leaves no
//    temporary file behind.
//  - replace_through_passing_backup: temporary sibling, synced; the previous
//    file renamed to the backup; temporary renamed into place; backup deleted.
//    One folder sync after the second rename makes both renames lasting; a
//    stop between them leaves the backup alone, which its readers put back.
//  - replace_via_temporary: temporary sibling, synced, renamed over target.
//  - swap_through_candidate: candidate synced; the previous file kept as a
//    hard link at the backup name (a synced copy where the file system has
//    no links); candidate renamed straight over target, so the target's name
//    always exists; the kept copy deleted after the rename or its failure.
//  - write_new_file: a file that must not exist yet, written and synced.
//  - copy_to_new_file, replace_with_copy: the same with a file's bytes,
//    streamed.
//
// Every temporary, candidate, backup copy and new file is created new
// (exclusive_create.h): a temporary whose planned name is taken gets another
// name, and leftovers under the planned name and its other names (of writes
// a crash stopped) are removed once the write has succeeded. A symbolic link
// at the target is refused by its path; nothing is written and the link's
// target is never touched.
//
// Each form works in a held folder (held_folder.h): every file is created,
// linked, renamed, removed and synced relative to the folder's descriptor,
// named by its plain name, so a folder exchanged meanwhile for a link gets
// the whole write and the link's target nothing. The forms by path open the
// target's folder as it is (the program's own folders) and do the same
// there; their temporary and backup siblings lie in the target's folder.
//
// Failures name the step, so each caller can put its own text in front of
// the system's cause.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/held_folder.h"

namespace vrl::shell {

enum class DurableStep {
  create_temp,    // creating the temporary or candidate file
  write_temp,     // writing and syncing it
  backup,         // linking, copying or moving the previous file to its backup
  replace,        // renaming the temporary file over the target, syncing the folder
  remove_backup,  // deleting a backup that only lived during the write
  create_new,     // creating a file that must not exist yet
  write_new,      // writing and syncing that new file
  refuse_link,    // the target is a symbolic link; the cause names its path
};

struct DurableError {
  DurableStep step;
  std::string cause;  // the system's text
};

template <typename T = void>
using DurableResult = std::expected<T, DurableError>;

// The cause of a refuse_link failure at `name` in `folder`: "refusing to
// write through the symbolic link <path>", also for a writer that meets the
// link when it reads what it will replace.
std::string link_refusal(const HeldFolder& folder, const std::filesystem::path& name);

// Where the temporary and backup files of one target live: names in the
// target's folder (paths there, for the forms by path).
struct DurableSiblings {
  std::filesystem::path temp;
  std::filesystem::path backup;
  // target + ".tmp" and target + ".bak", in the target's folder.
  static DurableSiblings beside(const std::filesystem::path& target);
};

// Returns the backup when a previous file was copied there. The new target
// and backup get `mode` (before the umask), whatever they had.
DurableResult<std::optional<std::filesystem::path>> replace_with_lasting_backup(const HeldFolder& folder,
                                                                                const std::filesystem::path& name,
                                                                                std::string_view bytes,
                                                                                const DurableSiblings& siblings,
                                                                                unsigned mode = 0666);
DurableResult<std::optional<std::filesystem::path>> replace_with_lasting_backup(const std::filesystem::path& target,
                                                                                std::string_view bytes,
                                                                                const DurableSiblings& siblings,
                                                                                unsigned mode = 0666);

DurableResult<> replace_through_passing_backup(const HeldFolder& folder, const std::filesystem::path& name,
                                               std::string_view bytes, const DurableSiblings& siblings);
DurableResult<> replace_through_passing_backup(const std::filesystem::path& target, std::string_view bytes,
                                               const DurableSiblings& siblings);

// The new target gets `mode` (before the umask) from its creation on.
DurableResult<> replace_via_temporary(const HeldFolder& folder, const std::filesystem::path& name,
                                      std::string_view bytes, const std::filesystem::path& temp, unsigned mode = 0666);
DurableResult<> replace_via_temporary(const std::filesystem::path& target, std::string_view bytes,
                                      const std::filesystem::path& temp, unsigned mode = 0666);

DurableResult<> swap_through_candidate(const HeldFolder& folder, const std::filesystem::path& name,
                                       std::string_view bytes, const DurableSiblings& siblings);
DurableResult<> swap_through_candidate(const std::filesystem::path& target, std::string_view bytes,
                                       const DurableSiblings& siblings);

DurableResult<> write_new_file(const HeldFolder& folder, const std::filesystem::path& name, std::string_view bytes);
DurableResult<> write_new_file(const std::filesystem::path& target, std::string_view bytes);

// Streams the file `source` (at most `max_source_bytes`, read as an outside
// file) into `name`, which must not exist yet, and syncs the copy's data;
// its name reaches the disk with the next sync of its folder, which the
// caller makes (once for many copies). `observe` sees each block as it
// passes. The copy gets `mode` (before the umask). A copy cut short is
// removed. Failing to read the source is a `write_new` failure.
DurableResult<> copy_to_new_file(const HeldFolder& source_folder, const std::filesystem::path& source,
                                 const HeldFolder& folder, const std::filesystem::path& name,
                                 std::uint64_t max_source_bytes, unsigned mode = 0666,
                                 const std::function<void(std::string_view)>& observe = {});
DurableResult<> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                 std::uint64_t max_source_bytes, unsigned mode = 0666,
                                 const std::function<void(std::string_view)>& observe = {});

// replace_via_temporary with the bytes of the file `source`, streamed.
DurableResult<> replace_with_copy(const HeldFolder& folder, const std::filesystem::path& name,
                                  const HeldFolder& source_folder, const std::filesystem::path& source,
                                  const std::filesystem::path& temp, std::uint64_t max_source_bytes);
DurableResult<> replace_with_copy(const std::filesystem::path& target, const std::filesystem::path& source,
                                  const std::filesystem::path& temp, std::uint64_t max_source_bytes);

// Syncs a folder's entries (a rename or a new name in it) to the disk.
DurableResult<> sync_folder(const HeldFolder& folder);
DurableResult<> sync_folder(const std::filesystem::path& folder);

}  // namespace vrl::shell
