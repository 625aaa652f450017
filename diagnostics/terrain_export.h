#pragma once
// "terrain export": samples a rectangle of a profile's terrain on a private
// sampling service and publishes it as a terrain fixture file, JSON or
// binary, refusing game folders and existing files before any sampling.
#include <string>
#include <vector>

#include "diagnostics/cli_profile.h"
#include "diagnostics/cli_responses.h"
#include "platform/json_fwd.h"

namespace vrl::diagnostics {

inline constexpr char kTerrainExportRevision[] = "terrain-export:1";

// What the fixture says about its origin: the options, the loaded summary
// and stack, and "sha256:" digests of the summary's fingerprint, the
// stack's source fingerprint and the whole stack text.
json::SortedJson terrain_export_identity(const LoadedCliProfile& profile, const std::string& seed,
                                         const std::string& dimension, const std::vector<std::string>& source_keys,
                                         double sea_level);

// `arguments` follow the word "terrain".
CommandOutcome run_terrain_export(const std::vector<std::string>& arguments);

}  // namespace vrl::diagnostics
