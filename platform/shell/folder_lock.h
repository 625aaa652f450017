#pragma once
// An exclusive lock on a folder itself, held for as long as the returned
// object lives, so that no file is added to the folder for it. One program
// per folder: another process that asks for the same folder is told at once
// that it is taken. One writer at a time in a folder the program does not
// own: a writer that finds it taken waits its turn.
#include <expected>
#include <filesystem>
#include <string>

#include "platform/shell/held_folder.h"

namespace vrl::shell {

enum class FolderLockFailure {
  held_elsewhere,  // another process holds the lock
  unavailable,     // the folder could not be created or opened
};

struct FolderLockError {
  FolderLockFailure kind;
  std::string cause;  // the system's text
};

class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  friend std::expected<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder);
  friend std::expected<FolderLock, FolderLockError> lock_folder_in(const HeldFolder& parent, const std::string& name);
  friend std::expected<FolderLock, FolderLockError> wait_for_folder_turn(const HeldFolder& folder);
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

// Creates the folder (with its parents) when missing, then takes the lock
// without waiting.
std::expected<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder);

// The same lock on the folder `name` of `parent`, which must be there
// already: a link in its place is not opened.
std::expected<FolderLock, FolderLockError> lock_folder_in(const HeldFolder& parent, const std::string& name);

// The lock on the held folder, waited for until the holder lets it go: for
// the short writes of one file, which take turns so that one writer's
// clearing of stopped writes' leftovers never meets another's temporary.
// `unavailable` where the file system has no such locks.
std::expected<FolderLock, FolderLockError> wait_for_folder_turn(const HeldFolder& folder);

}  // namespace vrl::shell
