#pragma once
// The installation of the release the page showed: the channel fetched and
// validated again, the package streamed into a new staging folder with its
// progress reported, verified against the signed manifest, extracted, and
// handed to the updater bootstrap, which ends the program.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/update/update_channel.h"
#include "app/update/update_documents.h"
#include "platform/result.h"

namespace vrl::update {

inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;
// Room for the package, its extracted payload and a rollback copy.
inline constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{64} << 20;
inline constexpr std::string_view kStagedPackageName = "update.vrlupdate";

// Twice the package plus the margin, saturating.
std::uint64_t free_space_needed(std::uint64_t package_bytes);

// The process id and the Unix time in milliseconds, joined by "-".
std::string make_update_session_id();

// Bytes this user may still write on the volume holding `folder`; a failure
// is the system's text.
Result<std::uint64_t> volume_free_space(const std::filesystem::path& folder);

struct InstallPorts {
  std::function<Result<std::filesystem::path>()> local_folder;
  std::function<Result<std::uint64_t>(const std::filesystem::path& folder)> free_space = volume_free_space;
  // Each event of the installation; a page that misses one is no failure.
  std::function<void(const UpdateProgress&)> progress;
  std::function<void()> request_exit;
};

// Nothing written is removed after a failure; each attempt has its own
// staging folder.
Status install_update_package(const UpdateChannel& channel, std::string_view expected_version,
                              const InstallPorts& ports);

}  // namespace vrl::update
