#pragma once
// The cell layout of tiles and region grids, independent of what a column
// sample costs: `column(x, z)` (quarts) gives one ColumnSample.
#include <cstddef>
#include <cstdint>

#include "platform/result.h"
#include "worldgen_core/sampler/column_sample.h"
#include "worldgen_core/sampler/preview_tile.h"
#include "worldgen_core/sampler/render_runs.h"

namespace vrl::wg {

// The largest tile accepted: a map tile has at most 256 cells per side, and
// a bound keeps one request from taking the machine's memory.
inline constexpr std::int32_t kMaxTileSize = 1024;

// Refuses tile sizes below 1 or above kMaxTileSize, and spans
// (maxX - minX) that are not positive and finite.
Status check_tile_shape(double minX, double maxX, std::int32_t tileSize);

// (n + 3)^2 cells with a halo of one before and two after on each axis; the
// render run is checked before every row, and a stale run drops the grid.
template <typename Column>
Result<TileGrid> walk_tile_grid(Column&& column, double minX, double minZ, double maxX, std::int32_t n,
                                RenderRunMap& runs, const PreviewTileRequest& request) {
  if (auto shape = check_tile_shape(minX, maxX, n); !shape) return fail(shape.error());
  TileGrid grid;
  grid.stepQuart = (maxX - minX) / n;
  const std::size_t side = static_cast<std::size_t>(n) + 3;
  grid.cells.reserve(side * side);
  for (std::int64_t i = -1; i <= static_cast<std::int64_t>(n) + 1; ++i) {
    if (auto current = check_render_run(runs, request); !current) return fail(current.error());
    const double x = static_cast<double>(i) * grid.stepQuart + minX;
    for (std::int64_t j = -1; j <= static_cast<std::int64_t>(n) + 1; ++j) {
      const double z = static_cast<double>(j) * grid.stepQuart + minZ;
      grid.cells.push_back(column(x, z));
    }
  }
  return grid;
}

// n^2 cells from the minimum corner, stopping one step short of the maximum.
template <typename Column>
RegionGrid walk_region_grid(Column&& column, double minX, double minZ, double maxX, double maxZ, std::int32_t n) {
  RegionGrid grid;
  if (n < 1) return grid;
  grid.stepX = (maxX - minX) / n;
  grid.stepZ = (maxZ - minZ) / n;
  grid.cells.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) * grid.stepX + minX;
    for (std::int32_t j = 0; j < n; ++j) {
      const double z = static_cast<double>(j) * grid.stepZ + minZ;
      grid.cells.push_back(column(x, z));
    }
  }
  return grid;
}

}  // namespace vrl::wg
