#pragma once
// The cell layout of tiles and region grids, independent of what a column
// sample costs: `column(x, z)` (quarts) gives one ColumnSample.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/failure.h"
#include "platform/result.h"
#include "worldgen_core/sampler/column/column_sample.h"

namespace vrl::wg {

// The largest tile accepted: a map tile has at most 256 cells per side, and
// a bound keeps one request from taking the machine's memory. A service
// started for one caller of its own may be given a higher ceiling.
inline constexpr std::int32_t kMaxTileSize = 1024;

// Refuses tile sizes below 1 or above `max_tile_size`, and spans
// (maxX - minX) that are not positive and finite.
Status check_tile_shape(double minX, double maxX, std::int32_t tileSize, std::int32_t max_tile_size = kMaxTileSize);

// The distance between neighbouring tile cells, in quarts.
inline double tile_step(double minX, double maxX, std::int32_t n) { return (maxX - minX) / n; }

// Rows (and columns) of a tile grid with its halo.
inline std::int64_t tile_grid_side(std::int32_t n) { return static_cast<std::int64_t>(n) + 3; }

// Columns sampled between two checks that the tile is still wanted: a costly
// stack takes long over a row, and a superseded tile should free its worker soon.
inline constexpr std::int64_t kColumnBand = 4;

// Whether a tile is still current (whoever asked for it still wants it);
// the failure says why not.
using StillCurrent = std::function<Outcome<>()>;

// Rows [first_row, end_row) of a tile grid into `out`, n + 3 cells per row.
// Row r holds the cells i = r - 1 on x, from j = -1 to n + 1 on z.
// `still_current` is asked before every band of kColumnBand columns; its
// failure stops the walk. The shape must have passed check_tile_shape.
template <typename Column>
Outcome<> walk_tile_rows(Column&& column, double minX, double minZ, double maxX, std::int32_t n,
                         const StillCurrent& still_current, std::int64_t first_row, std::int64_t end_row,
                         std::span<ColumnSample> out) {
  const double step = tile_step(minX, maxX, n);
  auto cell = out.begin();
  for (std::int64_t row = first_row; row < end_row; ++row) {
    const double x = static_cast<double>(row - 1) * step + minX;
    for (std::int64_t j = -1; j <= static_cast<std::int64_t>(n) + 1; ++j) {
      if ((j + 1) % kColumnBand == 0) {
        if (auto current = still_current(); !current) return fail(current.error());
      }
      const double z = static_cast<double>(j) * step + minZ;
      *cell++ = column(x, z);
    }
  }
  return {};
}

// A whole tile grid from `sample_rows(first_row, end_row, out)`, which fills
// rows as walk_tile_rows does; refuses bad shapes before any row.
template <typename SampleRows>
Outcome<TileGrid> assemble_tile_grid(SampleRows&& sample_rows, double minX, double maxX, std::int32_t n) {
  if (auto shape = check_tile_shape(minX, maxX, n); !shape) return fail(shape.error());
  TileGrid grid;
  grid.stepQuart = tile_step(minX, maxX, n);
  const std::int64_t side = tile_grid_side(n);
  grid.cells.resize(static_cast<std::size_t>(side * side));
  if (auto rows = sample_rows(std::int64_t{0}, side, std::span<ColumnSample>(grid.cells)); !rows) {
    return fail(rows.error());
  }
  return grid;
}

// (n + 3)^2 cells with a halo of one before and two after on each axis;
// `still_current` is asked before every band of columns, and its failure
// drops the grid.
template <typename Column>
Outcome<TileGrid> walk_tile_grid(Column&& column, double minX, double minZ, double maxX, std::int32_t n,
                                 const StillCurrent& still_current) {
  return assemble_tile_grid(
      [&](std::int64_t first_row, std::int64_t end_row, std::span<ColumnSample> out) {
        return walk_tile_rows(column, minX, minZ, maxX, n, still_current, first_row, end_row, out);
      },
      minX, maxX, n);
}

// An n x n region grid in quarts: cells from the minimum corner, stopping
// one step short of the maximum.
struct RegionExtent {
  double minX = 0.0;
  double minZ = 0.0;
  double maxX = 0.0;
  double maxZ = 0.0;
  std::int32_t n = 0;

  double stepX() const { return (maxX - minX) / n; }
  double stepZ() const { return (maxZ - minZ) / n; }
};

// Rows [first_row, end_row) of a region grid into `out`, n cells per row:
// row i holds x = i * stepX + minX, from z = minZ up.
template <typename Column>
void walk_region_rows(Column&& column, const RegionExtent& region, std::int32_t first_row, std::int32_t end_row,
                      std::span<ColumnSample> out) {
  const double step_x = region.stepX();
  const double step_z = region.stepZ();
  auto cell = out.begin();
  for (std::int32_t i = first_row; i < end_row; ++i) {
    const double x = static_cast<double>(i) * step_x + region.minX;
    for (std::int32_t j = 0; j < region.n; ++j) {
      const double z = static_cast<double>(j) * step_z + region.minZ;
      *cell++ = column(x, z);
    }
  }
}

// n^2 cells from the minimum corner, stopping one step short of the maximum.
template <typename Column>
RegionGrid walk_region_grid(Column&& column, double minX, double minZ, double maxX, double maxZ, std::int32_t n) {
  RegionGrid grid;
  if (n < 1) return grid;
  const RegionExtent region{minX, minZ, maxX, maxZ, n};
  grid.stepX = region.stepX();
  grid.stepZ = region.stepZ();
  grid.cells.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  walk_region_rows(column, region, 0, n, std::span<ColumnSample>(grid.cells));
  return grid;
}

}  // namespace vrl::wg
