#pragma once
// What the preview shows at one horizontal position, and the grids of them.
#include <string>
#include <vector>

namespace vrl::wg {

struct ColumnSample {
  std::string biome;     // e.g. "minecraft:plains"
  double surface = 0.0;  // block height; +infinity when no surface was found
  double terrain = 0.0;  // terrain function value; +infinity when not computed
};

// (n + 3)^2 cells of a tile with its halo, x-major: cell (i, j), i and j
// from -1 to n + 1, sits at (i + 1) * (n + 3) + (j + 1).
struct TileGrid {
  std::vector<ColumnSample> cells;
  double stepQuart = 0.0;
};

// n^2 cells of a region scan, x-major from the minimum corner, no halo.
struct RegionGrid {
  std::vector<ColumnSample> cells;
  double stepX = 0.0;
  double stepZ = 0.0;
};

}  // namespace vrl::wg
