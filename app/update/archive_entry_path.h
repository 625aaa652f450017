#pragma once
// Names of update archive entries judged by the rules of the system the
// packages are built for (Windows), on every system: "/" and "\" both
// separate, drive letters and network-share or device prefixes count.
#include <string_view>

#include "platform/result.h"

namespace vrl::update {

// Refuses an empty or absolute name, and a name with any component other
// than a plain name (a drive prefix without a root, a leading root, a
// leading "." or any ".."). Repeated separators and inner "." steps vanish.
Status check_archive_entry_path(std::string_view name);

}  // namespace vrl::update
