#pragma once
// A one-shot end-to-end check of a source profile's preview stack: assemble,
// install in a private single-worker service, sample one tile, report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vrl::wg {

struct ProfilePreviewSmokeResult {
  std::string sourceProfilePath;
  std::string dimension;
  std::string seed;
  std::vector<std::string> selectedSourceKeys;
  std::string sourceStackFingerprint;
  std::uint64_t sampledCells = 0;
  std::int32_t tileSize = 0;
  std::vector<std::string> palette;
  std::uint64_t finiteSurfaceSamples = 0;
  std::uint64_t finiteTerrainSamples = 0;
  std::vector<std::string> warnings;
};

inline constexpr std::int32_t kMaxSmokeTileSize = 256;

// Tile sizes outside 1..256 are refused before anything is built.
Result<ProfilePreviewSmokeResult> smoke_preview_stack(std::string_view profilePath,
                                                      const std::vector<std::string>& selectedSourceKeys,
                                                      std::string_view seed, std::string_view dimension,
                                                      std::int32_t tileSize, bool includeClientExtras);

// Compact JSON with the schema "veyra-relief-lab-next.profile-preview-smoke.v1".
std::string preview_smoke_result_to_json(const ProfilePreviewSmokeResult& result);

}  // namespace vrl::wg
