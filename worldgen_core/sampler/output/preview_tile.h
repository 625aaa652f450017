#pragma once
// A tile request as the workers see it, and the tile they answer with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/sampler/column/column_sample.h"
#include "worldgen_core/sampler/column/surface_accuracy.h"

namespace vrl::wg {

struct PreviewTileRequest {
  std::string revision;
  double minX = 0.0;  // quarts
  double minZ = 0.0;
  double maxX = 0.0;  // the tile is square: there is no maxZ
  std::int32_t tileSize = 1;
  SurfaceAccuracy surfaceAccuracy = SurfaceAccuracy::Exact;
  bool computeTerrain = true;
  std::optional<std::string> renderLayer;
  std::optional<std::uint64_t> renderRunId;
};

struct PreviewTile {
  double stepQuart = 0.0;
  std::int32_t tileSize = 0;
  std::vector<std::string> palette;   // distinct biomes by first appearance
  std::vector<std::uint16_t> biomes;  // per cell, index into palette
  std::vector<double> surface;
  std::vector<double> terrain;
};

// The tile of a sampled grid; fails with "biome palette overflow" past
// 65,536 distinct biomes.
Result<PreviewTile> build_preview_tile(const TileGrid& grid, std::int32_t tileSize);

}  // namespace vrl::wg
