/*
 * Chooses the heights at which a column's biome and terrain are read, from its surface and the
 * view settings.
 */
#include "worldgen_core/sampler/column/column_heights.h"

#include <cmath>

namespace vrl::wg {

ColumnHeights column_heights(double surface, const ColumnPlacement& placement) {
  const double y = placement.y;
  if (placement.cave_view != CaveViewMode::Off || !placement.project_down) {
    return {y, y, false};
  }
  ColumnHeights heights;
  // A surface of +infinity, meaning none was found, falls back to the preview height.
  heights.terrain = std::fmin(surface, y);
  heights.biome = heights.terrain;
  if (placement.surface_biomes && std::isfinite(surface)) {
    heights.biome = surface + 4.0;
    // A top of 0 counts as unset. With surface 318 and top 320, the biome is read at 319, not 322.
    if (placement.levelMaxY && *placement.levelMaxY != 0.0) {
      heights.biome = std::fmin(heights.biome, *placement.levelMaxY - 1.0);
    }
  }
  heights.surface_biome = placement.surface_biomes;
  return heights;
}

}  // namespace vrl::wg
