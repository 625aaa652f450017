/*
 * Screens a tile's size and x span before a grid is allocated from them.
 */
#include "worldgen_core/sampler/column/grid_walk.h"

#include <cmath>
#include <string>

namespace vrl::wg {

Status check_tile_shape(double minX, double maxX, std::int32_t tileSize, std::int32_t max_tile_size) {
  if (tileSize < 1) return fail("tile_size must be positive");
  if (tileSize > max_tile_size) return fail("tile_size must be <= " + std::to_string(max_tile_size));
  const double span = maxX - minX;
  // Finite bounds can still subtract to infinity; isfinite refuses that and NaN.
  if (!(std::isfinite(span) && span > 0.0)) return fail("tile span (maxX - minX) must be positive and finite");
  return {};
}

}  // namespace vrl::wg
