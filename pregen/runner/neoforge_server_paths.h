#pragma once
// Where the NeoForge server of an instance lives and whether a version is
// installed there: the version rule, the two candidate folders beside the
// instance, and the installed marker (the launch-arguments file).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

// ASCII letters, digits, "." and "-", not empty; "." and ".." are refused,
// since the version names a folder and a path of the download address.
// Else "unsupported NeoForge version: {}".
Status check_neoforge_version(std::string_view version);

// "libraries/net/neoforged/neoforge/<version>/unix_args.txt", relative to the
// server folder, forward slashes.
std::string neoforge_launch_args_file(std::string_view version);

// The launch-arguments file when it is a regular file in the server folder
// (a link to one counts), else "the NeoForge installer did not produce {}/{}".
Result<std::string> check_neoforge_installer_output(const std::filesystem::path& server_root, std::string_view version);

// The launch-arguments file of an installed version, unless a reinstall is
// forced.
std::optional<std::string> find_installed_neoforge(const std::filesystem::path& server_root, std::string_view version,
                                                   bool force_reinstall);

using NeoforgeServerDiscovery = contract::NeoforgeServerDiscovery;

// For the instance folder <P>/<N>: <P>/<N>-pregen-server when the version
// is installed there, else <P>/<N>-pregen-servers/neoforge-<version>. The
// version is already trimmed. Creates nothing.
Result<NeoforgeServerDiscovery> resolve_provision_paths(const std::string& instance_root, std::string_view version);

}  // namespace vrl::pregen
