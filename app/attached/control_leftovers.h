#pragma once
// What attached control of a killed program leaves behind: its discovery
// file (and the temporary one a kill cut short) in the discovery folder, and
// its control socket, where the discovery file names it or, from earlier
// builds, in the discovery folder itself. At start those of programs that
// are gone are removed; one whose process id still names a process is left
// alone, as is a link (never followed) and anything not named as this
// program names its files. A link in place of the discovery folder itself
// is not the program's folder: nothing is removed through it, and the sweep
// says so.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vrl::attached {

// How many entries of the discovery folder one start looks at; what lies
// beyond is left for later starts.
inline constexpr std::size_t kLeftoverEntriesPerStart = 4096;

// Removes the leftovers in `discovery_folder`; each text names one that
// could not be removed, or a link in place of the folder.
std::vector<std::string> remove_control_leftovers(const std::filesystem::path& discovery_folder);

}  // namespace vrl::attached
