#pragma once
// Where a terrain fixture may be written, and writing it so that readers of
// the output see the old file (or none) or the whole new one. The export
// never writes into a Minecraft instance or world folder and never replaces
// a file unless asked to.
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace vrl::diagnostics {

// Checked before anything is sampled, and again just before writing. The
// folder names are judged as typed and as the parent folder resolves, so a
// link to a world's folder counts as the world; an existing output that is
// a link, a folder, a device or a pipe is refused even with force.
Status guard_output_location(const std::filesystem::path& output, bool force);

// Renames `from` onto `to`. Without replace an existing target makes it fail
// (renameat2 with RENAME_NOREPLACE, or link and unlink where the file system
// lacks that flag). The error is the system's text.
Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);

// Through ".{name}.{pid}.tmp" beside the output: created new, written and
// synced, renamed into place (without force a rename that refuses an
// existing target, so a file that appeared after the guard still wins),
// then the folder synced.
Status publish_output_atomically(const std::filesystem::path& output, std::string_view bytes, bool force);

}  // namespace vrl::diagnostics
