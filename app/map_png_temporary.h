#pragma once
// The hidden file a map PNG save writes its image into before the image
// takes a name the user sees. Every save holds a lock on its own temporary
// (flock, never waited for) until it is done, so a later save tells what a
// stopped save left, which nobody holds, from a temporary another save is
// still writing, and removes only the first. Saves never wait on each other
// nor on any lock another program holds on the folder.
#include <expected>
#include <filesystem>

#include "platform/shell/held_folder.h"

namespace vrl::app {

class MapPngTemporary {
 public:
  // Removes what stopped saves left under the temporary's names (regular
  // files nobody holds a lock on), then makes a new temporary and locks it.
  // The error is the errno.
  static std::expected<MapPngTemporary, int> make(const shell::HeldFolder& folder);

  MapPngTemporary(MapPngTemporary&& other) noexcept;
  MapPngTemporary& operator=(MapPngTemporary&&) = delete;
  MapPngTemporary(const MapPngTemporary&) = delete;
  MapPngTemporary& operator=(const MapPngTemporary&) = delete;
  // Closes the file, which lets go of its lock.
  ~MapPngTemporary();

  // Open for writing.
  int fd() const { return fd_; }
  // Its name in the folder.
  const std::filesystem::path& name() const { return name_; }

 private:
  MapPngTemporary(int fd, std::filesystem::path name) : fd_(fd), name_(std::move(name)) {}
  int fd_ = -1;
  std::filesystem::path name_;
};

}  // namespace vrl::app
