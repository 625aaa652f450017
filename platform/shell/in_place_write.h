#pragma once
// New text written into an existing file itself, for a file the program must
// leave exactly whose it is where no replacement of it can be given that
// owner and group (durable_write.h): the file stays the same file, with its
// owner, group and permissions. Unlike a replacement, a crash or a full disk
// during the write can leave it partly written.
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/shell/held_folder.h"

namespace vrl::shell {

// Puts `bytes` in place of the whole content of the regular file `name` in
// `folder` and syncs it. A link at the name is refused (ELOOP), never
// written through; anything but a regular file fails with nothing written
// (EISDIR for a folder, ENXIO for a FIFO nobody reads, else EINVAL). The
// error is the errno.
std::expected<void, int> write_into_existing_file(const HeldFolder& folder, const std::filesystem::path& name,
                                                  std::string_view bytes);

}  // namespace vrl::shell
