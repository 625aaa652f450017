#pragma once
// The operator's selection of an instance's mod jars copied into the pregen
// server's mods folder. Jars parked in mods/disabled stay parked; the
// companion mod's jar stays; every other jar that is not selected is moved
// aside into mods/removed-by-vrl (never deleted: it may be the only copy of a
// mod placed there by hand).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

inline constexpr std::string_view kParkedModsFolder = "disabled";
inline constexpr std::string_view kRemovedModsFolder = "removed-by-vrl";

using ServerModSync = contract::ServerModSync;

Result<ServerModSync> install_instance_mods(const std::filesystem::path& instance_root,
                                            const std::filesystem::path& server_root,
                                            const std::vector<std::string>& file_names);

}  // namespace vrl::pregen
