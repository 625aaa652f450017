#pragma once
// A one-shot end-to-end check of a source profile's preview stack: assemble,
// install in a private single-worker service, sample one tile, report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/command_types.h"
#include "platform/result.h"

namespace vrl::wg {

// The report the smoke command answers, written by the contract's writer
// with its schema.
using ProfilePreviewSmokeResult = contract::ProfilePreviewSmokeReport;

inline constexpr std::int32_t kMaxSmokeTileSize = 256;

// Tile sizes outside 1..256 are refused before anything is built.
Result<ProfilePreviewSmokeResult> smoke_preview_stack(std::string_view profilePath,
                                                      const std::vector<std::string>& selectedSourceKeys,
                                                      std::string_view seed, std::string_view dimension,
                                                      std::int32_t tileSize, bool includeClientExtras);

}  // namespace vrl::wg
