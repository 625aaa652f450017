#pragma once
// One program per folder: an exclusive lock on the folder itself, held for
// as long as the returned object lives (in practice, the process). Another
// process that asks for the same folder is told at once that it is taken.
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
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

// Creates the folder (with its parents) when missing, then takes the lock
// without waiting.
std::expected<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder);

// The same lock on the folder `name` of `parent`, which must be there
// already: a link in its place is not opened.
std::expected<FolderLock, FolderLockError> lock_folder_in(const HeldFolder& parent, const std::string& name);

}  // namespace vrl::shell
