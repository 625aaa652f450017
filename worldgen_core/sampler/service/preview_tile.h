#pragma once
// A tile request as the workers see it, and the tile they answer with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/sampler/column/column_sample.h"
#include "worldgen_core/sampler/column/tile_extent.h"

namespace vrl::wg {

// The tile to sample, and whose it is: the revision to sample and the
// render run it belongs to.
struct PreviewTileRequest : TileExtent {
  std::string revision;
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
