#pragma once
// The one way the program creates a file it writes: new, under a name
// nothing held before. The open carries O_CREAT|O_EXCL|O_NOFOLLOW, so an
// entry already there (a file, a folder, a link, even a dangling one) is
// never opened, truncated or written through; a name planted by a download
// costs at most another name.
//
// Each form works in a held folder (held_folder.h); the forms by path open
// the file's folder as it is and do the same there.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <vector>

#include "platform/shell/held_folder.h"

namespace vrl::shell {

struct CreatedFile {
  int fd = -1;                 // open for writing, close-on-exec; the caller closes it
  std::filesystem::path path;  // the name it was created under (the forms by path: its path)
};

// Creates `name`, which must not exist yet. The error is the errno (EEXIST
// when the name is taken).
std::expected<int, int> create_exclusive(const HeldFolder& folder, const std::filesystem::path& name,
                                         mode_t mode = 0666);
std::expected<int, int> create_exclusive(const std::filesystem::path& path, mode_t mode = 0666);

// Creates `planned` when that name is free, else the first free one of
// `planned` + ".1" to ".16". The error is the errno of the last try.
std::expected<CreatedFile, int> create_unique(const HeldFolder& folder, const std::filesystem::path& planned,
                                              mode_t mode = 0666);
std::expected<CreatedFile, int> create_unique(const std::filesystem::path& planned, mode_t mode = 0666);

// `planned`, then the other names create_unique tries after it.
std::vector<std::filesystem::path> unique_names(const std::filesystem::path& planned);

// Removes whatever holds `planned` or one of its other names: the leftovers
// of writes a crash stopped, or entries planted there. Removing a name never
// touches what a link points at; a folder stays.
void remove_leftovers(const HeldFolder& folder, const std::filesystem::path& planned);
void remove_leftovers(const std::filesystem::path& planned);

}  // namespace vrl::shell
