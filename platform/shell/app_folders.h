#pragma once
// The program's two application folders, after the XDG base directories:
// roaming = $XDG_CONFIG_HOME/<identifier> (else ~/.config/<identifier>),
// local = $XDG_DATA_HOME/<identifier> (else ~/.local/share/<identifier>).
// Downloads = XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (what
// `xdg-user-dir DOWNLOAD` answers), else ~/Downloads.
// Resolving creates nothing; it fails with "unknown path" only when no home
// folder can be named.
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace vrl::shell {

inline constexpr std::string_view kApplicationIdentifier = "veyra.relief-lab";

// The folders that hold every application's configuration and local data.
Result<std::filesystem::path> config_home();
Result<std::filesystem::path> data_home();

Result<std::filesystem::path> roaming_application_folder();
Result<std::filesystem::path> local_application_folder();
// Need not exist yet.
Result<std::filesystem::path> downloads_folder();

}  // namespace vrl::shell
