#pragma once
// The game and loader versions of a profile, as a launcher's mmc-pack.json
// names them in the profile folder or a few folders above it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fwd.h"
#include "profiles/summary_document.h"

namespace vrl::profiles {

inline constexpr std::string_view kDefaultMinecraftVersion = "1.21.1";
inline constexpr std::string_view kLoaderId = "neoforge";
inline constexpr std::string_view kUnknownLoaderVersion = "unknown";
// A launcher's pack file is a few kilobytes; anything near this is not one.
inline constexpr std::size_t kMaxMmcPackBytes = 4u * 1024u * 1024u;

// The first regular file mmc-pack.json in the profile folder (or the folder
// holding a profile file) and up to three of its ancestors.
std::optional<std::filesystem::path> find_mmc_pack(const std::filesystem::path& profile_path);

struct RuntimeIdentityRead {
  NativeRuntimeIdentity identity;
  std::optional<std::string> warning;
};

// Defaults without a document; defaults and one warning when it cannot be
// read or is not plain JSON (a byte-order mark included).
RuntimeIdentityRead read_runtime_identity(const std::optional<std::filesystem::path>& mmc_pack);

// The "version" text of the first component object whose "uid" is exactly uid.
std::optional<std::string> mmc_component_version(const json::Json& components, std::string_view uid);

}  // namespace vrl::profiles
