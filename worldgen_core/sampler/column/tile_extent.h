#pragma once
// What sampling a tile needs to know: where it lies, how many cells it has
// and how exactly each column's surface is found.
#include <cstdint>

#include "worldgen_core/sampler/column/surface_accuracy.h"

namespace vrl::wg {

struct TileExtent {
  double minX = 0.0;  // quarts
  double minZ = 0.0;
  double maxX = 0.0;  // the tile is square: there is no maxZ
  std::int32_t tileSize = 1;
  SurfaceAccuracy surfaceAccuracy = SurfaceAccuracy::Exact;
  bool computeTerrain = true;
};

}  // namespace vrl::wg
