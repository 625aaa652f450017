#pragma once
// The mod jars of a launcher instance, each classified as going onto the
// pregen server or staying client-only: first by what the jar's NeoForge or
// Forge metadata declares, then by a list of known client mods' names.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::pregen {

using ModCandidate = contract::ModCandidate;

// Lower-case name prefixes of mods known to be client-side, tested in order.
inline constexpr std::array<std::string_view, 15> kKnownClientModPrefixes = {
    "sodium",           "iris",    "embeddium", "oculus",        "rubidium",        "distanthorizons",
    "distant_horizons", "xaero",   "optifine",  "entityculling", "immediatelyfast", "controlling",
    "betterf3",         "zoomify", "voxy"};

// <instanceRoot>/mods when that is a folder, else <instanceRoot>/.minecraft/mods.
std::filesystem::path instance_mods_folder(const std::filesystem::path& instance_root);

// What the jar's metadata says of clientSideOnly: none when the jar, its
// metadata file or its TOML cannot be read, or the key is not a boolean.
std::optional<bool> declared_client_side_only(const std::filesystem::path& jar);

// One row per entry whose name ends in ".jar" (any letter case), ordered by
// the names' bytes.
Result<std::vector<ModCandidate>> classify_server_mods(const std::filesystem::path& folder);

// No '/', '\', ':' and nowhere "..": a name that stays inside a mods folder.
bool is_safe_mod_file_name(std::string_view name);

}  // namespace vrl::pregen
