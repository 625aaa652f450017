#pragma once
// A folder of the program's own (the update staging, the attached-control
// discovery files) held open by its descriptor, so that what is looked at
// and removed in it is relative to the folder that was opened: a symbolic
// link in its place is never followed.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrl::shell {

class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFolder& operator=(OpenFolder&&) = delete;
  OpenFolder(const OpenFolder&) = delete;
  ~OpenFolder();

  int fd() const { return fd_; }

 private:
  int fd_;
};

// `folder` opened with O_NOFOLLOW|O_DIRECTORY. A link in its place fails
// with "<folder> is a symbolic link; refusing to follow it"; nothing opens
// (and nothing fails) where there is no folder to open: none yet, a file,
// no permission.
std::expected<std::optional<OpenFolder>, std::string> open_unfollowed_folder(const std::filesystem::path& folder);

// The names the folder holds, "." and ".." left out, at most `limit` of
// them; a listing that fails gives the names read by then.
std::vector<std::string> entry_names(const OpenFolder& folder, std::size_t limit);

}  // namespace vrl::shell
