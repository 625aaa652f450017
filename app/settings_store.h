#pragma once
// The settings document `vrl-settings.json` in the roaming application
// folder: read with recovery of unreadable files, written through a synced
// temporary file with the previous version kept as `.bak`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "contract/command_types.h"
#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::app {

inline constexpr std::string_view kSettingsSchema = "veyra-vrl-settings";
inline constexpr std::string_view kSettingsFileName = "vrl-settings.json";
// No larger settings file could be read as JSON anyway.
inline constexpr std::uint64_t kMaxSettingsBytes = json::ParseLimits{}.max_bytes;

// How the file was found, its document (absent unless loaded), its path and
// where an unusable file was moved; and where a save went, with the copy of
// the file it replaced. Paths are written as the system names them.
using NativeVrlSettingsLoadStatus = contract::NativeVrlSettingsLoadStatus;
using NativeVrlSettingsLoadResult = contract::NativeVrlSettingsLoadResult;
using NativeVrlSettingsSaveResult = contract::NativeVrlSettingsSaveResult;

Status validate_settings_document(const json::SortedJson& document);

Result<NativeVrlSettingsLoadResult> read_settings_document(const std::filesystem::path& folder);
Result<NativeVrlSettingsSaveResult> write_settings_document(const std::filesystem::path& folder,
                                                            const json::SortedJson& document);

// Moves an unreadable or unsupported settings file aside as
// "vrl-settings.<reason>-<unix nanoseconds>.json" and answers the new path.
Result<std::filesystem::path> preserve_invalid_settings(const std::filesystem::path& path, std::string_view reason);

Result<NativeVrlSettingsLoadResult> load_settings_from_config_dir(const AppHandle& app);
Result<NativeVrlSettingsSaveResult> save_settings_to_config_dir(const AppHandle& app, const json::Json& document);

}  // namespace vrl::app
