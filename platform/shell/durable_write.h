#pragma once
// The five ways the program writes a file so that a crash or power cut at any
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
//  - swap_through_candidate: candidate synced; the previous file copied aside;
//    candidate renamed over target; the copy put back when that fails and
//    deleted when it succeeds.
//  - write_new_file: a file that must not exist yet, written and synced.
//
// Failures name the step, so each caller can put its own text in front of
// the system's cause.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vrl::shell {

enum class DurableStep {
  create_temp,    // creating (or truncating) the temporary or candidate file
  write_temp,     // writing and syncing it
  backup,         // copying or moving the previous file to its backup
  replace,        // renaming the temporary file over the target, syncing the folder
  remove_backup,  // deleting a backup that only lived during the write
  create_new,     // creating a file that must not exist yet
  write_new,      // writing and syncing that new file
};

struct DurableError {
  DurableStep step;
  std::string cause;  // the system's text
};

template <typename T = void>
using DurableResult = std::expected<T, DurableError>;

// Where the temporary and backup files of one target live.
struct DurableSiblings {
  std::filesystem::path temp;
  std::filesystem::path backup;
  // target + ".tmp" and target + ".bak", in the target's folder.
  static DurableSiblings beside(const std::filesystem::path& target);
};

// Returns the backup path when a previous file was copied there. The new
// target and backup get `mode` (before the umask), whatever they had.
DurableResult<std::optional<std::filesystem::path>> replace_with_lasting_backup(
    const std::filesystem::path& target, std::string_view bytes, const DurableSiblings& siblings,
    unsigned mode = 0666);

DurableResult<> replace_through_passing_backup(const std::filesystem::path& target,
                                               std::string_view bytes,
                                               const DurableSiblings& siblings);

DurableResult<> replace_via_temporary(const std::filesystem::path& target, std::string_view bytes,
                                      const std::filesystem::path& temp);

DurableResult<> swap_through_candidate(const std::filesystem::path& target, std::string_view bytes,
                                       const DurableSiblings& siblings);

DurableResult<> write_new_file(const std::filesystem::path& target, std::string_view bytes);

// Syncs a folder's entries (a rename or a new name in it) to the disk.
DurableResult<> sync_folder(const std::filesystem::path& folder);

}  // namespace vrl::shell
