#pragma once
// Where in a column the biome and the terrain value are read, once its
// surface is known.
#include <cstdint>
#include <optional>

namespace vrl::wg {

enum class CaveViewMode : std::uint8_t { Off = 0, Layered = 1, Full = 2 };

struct ColumnPlacement {
  double y = 0.0;  // the preview height
  bool project_down = true;
  bool surface_biomes = true;
  CaveViewMode cave_view = CaveViewMode::Off;
  std::optional<double> levelMaxY;
};

struct ColumnHeights {
  double terrain = 0.0;
  double biome = 0.0;
  bool surface_biome = false;  // a multi-noise source then reads depth 0
};

// Cave views read at the preview height. Projected down, terrain is read at
// the surface (or the preview height, whichever is lower) and surface biomes
// four blocks above the surface, kept below the level top.
ColumnHeights column_heights(double surface, const ColumnPlacement& placement);

}  // namespace vrl::wg
