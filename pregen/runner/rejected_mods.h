#pragma once
// The jars a dedicated server refused as client-only, found in its output
// and crash report, and parked in mods/disabled so that the next boot goes
// without them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl::pregen {

// A "Mod file:" line names a jar; a later line with "invalid dist
// DEDICATED_SERVER" rejects it. File names in the order first rejected.
std::vector<std::string> find_dist_rejected_mods(std::string_view text);

// Whether a line of the server's output takes part in that scan.
bool is_rejection_scan_line(std::string_view line);

// Moves each named jar from mods into mods/disabled (replacing a parked one
// of the same name); a name not in mods is skipped. Answers the names moved.
Result<std::vector<std::string>> disable_client_mods(const std::filesystem::path& server_folder,
                                                     const std::vector<std::string>& names);

}  // namespace vrl::pregen
