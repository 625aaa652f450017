/*
 * Creates files under names nothing holds yet, and removes the numbered siblings such creation can
 * leave. The forms by path open the parent folder and hand the bare file name to the forms that
 * work in a held folder. Creation and cleanup walk the same list from unique_names, so a change to
 * the naming reaches both.
 */
#include "platform/shell/exclusive_create.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vrl::shell {

namespace fs = std::filesystem;

namespace {

// Enough other names that only a folder filled on purpose runs out of them,
// and few enough that removing every leftover costs a handful of calls.
constexpr int kOtherNames = 16;

// The folder of a file named by its path, as it is.
std::expected<HeldFolder, int> folder_of(const fs::path& path) { return HeldFolder::open(path.parent_path()); }

}  // namespace

std::expected<int, int> create_exclusive(const HeldFolder& folder, const fs::path& name, mode_t mode) {
  if (!is_entry_name(name)) return std::unexpected(EINVAL);
  for (;;) {
    const int fd =
        ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    // An open interrupted by a signal is tried again; other errors go back to the caller.
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::vector<fs::path> unique_names(const fs::path& planned) {
  std::vector<fs::path> names{planned};
  // For "a.tmp" the list is "a.tmp", "a.tmp.1" and so on to "a.tmp.16", 17 names in the order they
  // are tried.
  for (int number = 1; number <= kOtherNames; ++number)
    names.emplace_back(planned.native() + "." + std::to_string(number));
  return names;
}

std::expected<CreatedFile, int> create_unique(const HeldFolder& folder, const fs::path& planned, mode_t mode) {
  int error = EEXIST;
  for (fs::path& name : unique_names(planned)) {
    auto created = create_exclusive(folder, name, mode);
    if (created) return CreatedFile{*created, std::move(name)};
    error = created.error();
    // Only a taken name is worth another try; a full disk, say, ends the loop at once. With all 17
    // names taken the caller gets EEXIST.
    if (error != EEXIST) break;
  }
  return std::unexpected(error);
}

void remove_leftovers(const HeldFolder& folder, const fs::path& planned) {
  // Results are dropped because most of these names normally do not exist.
  for (const fs::path& name : unique_names(planned)) (void)remove_entry(folder, name);
}

std::expected<int, int> create_exclusive(const fs::path& path, mode_t mode) {
  auto folder = folder_of(path);
  if (!folder) return std::unexpected(folder.error());
  return create_exclusive(*folder, path.filename(), mode);
}

std::expected<CreatedFile, int> create_unique(const fs::path& planned, mode_t mode) {
  auto folder = folder_of(planned);
  if (!folder) return std::unexpected(folder.error());
  auto created = create_unique(*folder, planned.filename(), mode);
  // The folder form reports a bare name, so the parent is put back: "d/a.tmp" may come back as
  // "d/a.tmp.1".
  if (created) created->path = planned.parent_path() / created->path;
  return created;
}

void remove_leftovers(const fs::path& planned) {
  if (auto folder = folder_of(planned)) remove_leftovers(*folder, planned.filename());
}

}  // namespace vrl::shell
