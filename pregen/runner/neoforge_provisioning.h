#pragma once
// Provisioning of a NeoForge dedicated server: an installed server is
// reused; otherwise the installer of the version is downloaded over HTTPS
// from the NeoForge Maven repository, checked against the checksum the
// repository publishes beside it, written into the server folder and run
// there with the operator's Java in its server-install mode. Either way the
// pregen server properties are applied.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

inline constexpr std::string_view kDefaultNeoforgeMaven = "https://maven.neoforged.net";
// The whole exchange of one download, the connect and the stall limits.
inline constexpr std::chrono::milliseconds kNeoforgeDownloadTotalLimit = std::chrono::seconds(120);
inline constexpr std::chrono::milliseconds kNeoforgeDownloadConnectTimeout = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kNeoforgeDownloadStallLimit = std::chrono::seconds(30);
// An installer is a few megabytes.
inline constexpr std::uint64_t kMaxNeoforgeInstallerBytes = std::uint64_t{64} << 20;
// The lines of the installer's standard output a failure message shows.
inline constexpr std::size_t kInstallerFailureLines = 8;

struct NeoforgeDownloadSettings {
  // The repository's address (https, host and port); the releases endpoint
  // "/releases/net/neoforged/neoforge" follows it.
  std::string maven_base{kDefaultNeoforgeMaven};
  // A PEM bundle of the authorities to trust; empty: the system's.
  std::string trusted_authorities_file;
  // An installer still running after this is ended.
  std::chrono::milliseconds installer_deadline = std::chrono::minutes(30);
};

using ProvisionedServer = contract::ProvisionedServer;

// <maven_base>/releases/net/neoforged/neoforge/<v>/neoforge-<v>-installer.jar
std::string neoforge_installer_url(std::string_view maven_base, std::string_view version);

// The checks before any download, in order (the version, already trimmed,
// comes first), and the reuse of an installed server: the reply when one
// was reused, nothing when an installation is due.
Result<std::optional<ProvisionedServer>> reuse_installed_neoforge(const std::filesystem::path& server_root,
                                                                  std::string_view version,
                                                                  const std::filesystem::path& java_executable,
                                                                  bool force_reinstall);

// The installer's bytes, whole (a 2xx status, within the cap) and matching
// the ".sha256" checksum published beside it, else the ".sha1" one.
Result<std::string> download_neoforge_installer(const NeoforgeDownloadSettings& settings, std::string_view version);

// The failure text of an installer from the end of its standard output:
// the last lines (a carriage return before a line feed dropped, no empty
// line after a final line feed), joined with " | ".
std::string installer_output_tail(std::string_view output);

// Writes the installer into the server folder and runs it there, both
// output streams drained while it runs; past `deadline` its process group
// is ended. Then the properties, then the launch-arguments file.
Result<ProvisionedServer> run_neoforge_installer(const std::filesystem::path& server_root, std::string_view version,
                                                 const std::filesystem::path& java_executable,
                                                 std::string_view installer, std::chrono::milliseconds deadline);

}  // namespace vrl::pregen
