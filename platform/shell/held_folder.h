#pragma once
// A folder the program writes into, held open for as long as it works
// there: files are created, read, renamed and removed relative to the
// descriptor, never through the folder's path again, so a folder exchanged
// for a link after it was checked keeps getting the writes and the link's
// target gets none.
//
// Inside a folder the user named (a server folder, a world), every folder
// below that root is opened by its own name, one after the other from the
// root down, with O_NOFOLLOW: a symbolic link at any of them (config, or
// config/veyra_pregen in it) is refused by its path and nothing is made or
// written through it. The root itself is the user's choice and is taken as
// it is, as are the program's own folders, save those it sweeps of what
// stopped programs left (updates, control-sessions): a link in their place
// is refused (open_unfollowed). A world's root, which a reset or restore
// holds from its checks to its last write, may be the user's own link to a
// world kept elsewhere, never another user's (open_through_own_link).
//
// Entries are named by a plain name (no "/", not "." or ".."), so no step
// below the held folder is ever taken through a link; another name is
// refused with EINVAL.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/bounded_read.h"

namespace vrl::shell {

enum class MissingFolders {
  make,   // each missing folder is made
  leave,  // a missing folder ends the walk with the system's text
};

class HeldFolder {
 public:
  // `folder` as it is, a link at its own name followed ("" is the current
  // folder). The error is the errno.
  static std::expected<HeldFolder, int> open(const std::filesystem::path& folder);
  // `folder` itself, which must be that folder and not a link in its place
  // (a folder of the program's own, swept of what stopped programs left; a
  // world's root): a link there, to a folder or to nothing, fails with
  // "<folder> is a symbolic link; refusing to follow it". The folders above
  // it are taken as they are; a trailing "/" or "." does not make its own
  // name followed. None where there is no folder to open: none yet, a file,
  // no permission.
  static std::expected<std::optional<HeldFolder>, std::string> open_unfollowed(const std::filesystem::path& folder);
  // `folder` itself, or the folder that a symbolic link at its own name
  // points at when the link belongs to this program's user or to root, who
  // alone can have made it say what it says (the system's protected
  // symlinks rule, for links in shared folders, trusts the same owners). The
  // link is looked at and read as one entry, and its target opened from the
  // folder it lies in, so a link of another user put in its place meanwhile
  // is never followed: that fails with AnotherUsersLink. The folders above
  // are taken as they are, as is the path the link holds; a trailing "/" or
  // "." changes nothing. None where there is no folder to open.
  struct AnotherUsersLink {};
  static std::expected<std::optional<HeldFolder>, AnotherUsersLink> open_through_own_link(
      const std::filesystem::path& folder);

  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder();

  // The folder at `relative` below this one (no root, no ".."), each folder
  // on the way a real folder. The error is "<folder> is a symbolic link;
  // refusing to follow it", or the system's text.
  std::expected<HeldFolder, std::string> beneath(const std::filesystem::path& relative, MissingFolders missing) const;
  // The same walk making nothing: none when a folder on the way is not there.
  std::expected<std::optional<HeldFolder>, std::string> beneath_if_present(const std::filesystem::path& relative) const;

  int fd() const { return fd_; }
  // The path the folder was reached by. It names the folder in messages; an
  // exchange may have given the folder another name since.
  const std::filesystem::path& path() const { return path_; }
  // path() / name, for messages.
  std::filesystem::path shown(const std::filesystem::path& name) const { return path_ / name; }

 private:
  HeldFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  std::expected<std::optional<HeldFolder>, std::string> walk(const std::filesystem::path& relative,
                                                             MissingFolders missing, bool missing_is_none) const;

  int fd_ = -1;
  std::filesystem::path path_;
};

// HeldFolder::open(root), then beneath(relative, missing).
std::expected<HeldFolder, std::string> hold_folder_beneath(const std::filesystem::path& root,
                                                           const std::filesystem::path& relative,
                                                           MissingFolders missing);

// A plain name of an entry in a folder.
bool is_entry_name(const std::filesystem::path& name);

using vrl::Links;

// What the entry is. The error is the errno.
std::expected<struct stat, int> entry_status(const HeldFolder& folder, const std::filesystem::path& name,
                                             Links links = Links::as_links);
// Whether the entry is a regular file or a link to one; any error is false.
bool is_regular_file_at(const HeldFolder& folder, const std::filesystem::path& name);

// The names in the folder, without "." and "..", at most `limit` of them
// (a folder of outside leftovers may hold any number). The error is the
// errno.
std::expected<std::vector<std::string>, int> entry_names(const HeldFolder& folder,
                                                         std::size_t limit = std::numeric_limits<std::size_t>::max());

// Removes a file or a link (never what a link points at). The error is the
// errno (ENOENT when nothing had the name).
std::expected<void, int> remove_entry(const HeldFolder& folder, const std::filesystem::path& name);

enum class TakenName {
  replace,  // what holds the new name is replaced, as rename(2) does
  keep,     // the rename fails with EEXIST
};

// Whether a link(2) that failed with `error` met a file system that cannot
// give a file a second name (FAT, exFAT, some network shares).
bool links_unsupported(int error);

// Renames an entry, between held folders too. The error is the errno.
std::expected<void, int> rename_entry(const HeldFolder& from, const std::filesystem::path& from_name,
                                      const HeldFolder& to, const std::filesystem::path& to_name,
                                      TakenName taken = TakenName::replace);

// An outside file in the folder, opened for a bounded read (bounded_read.h);
// the error names it by shown(name). With Links::as_links a link at the name
// is refused, never read through.
BoundedResult<BoundedFile> open_bounded_entry(const HeldFolder& folder, const std::filesystem::path& name,
                                              std::uint64_t max_bytes, Links links = Links::followed);

}  // namespace vrl::shell
