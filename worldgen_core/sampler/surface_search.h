#pragma once
// The downward search for a column's surface: the highest block whose
// final density is positive, found by a coarse pass in steps of 4 and a fine
// pass over the three blocks above the first coarse hit.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "worldgen_core/sampler/surface_accuracy.h"

namespace vrl::wg {

struct LevelRange {
  double lo = 0.0;  // lowest block searched
  double hi = 0.0;  // highest block searched
};

// The searched heights: levelMinY (else the settings' min_y) up to
// levelMaxY (else min_y + height) less one.
inline LevelRange level_range(std::optional<double> levelMinY, std::optional<double> levelMaxY, std::int32_t min_y,
                              std::int32_t height) {
  const double lo = levelMinY.value_or(static_cast<double>(min_y));
  const double top = levelMaxY.value_or(static_cast<double>(min_y) + static_cast<double>(height));
  return {lo, top - 1.0};
}

namespace surface_search_detail {

// Coarse pass from `top` down to `bottom`, then the fine pass above the hit.
// A step that no longer changes a huge height ends the pass instead of
// spinning forever.
template <typename IsSolid>
std::optional<double> scan_window(IsSolid& solid, double top, double bottom) {
  std::optional<double> coarse;
  for (double h = top; h >= bottom; h -= 4.0) {
    if (solid(h)) {
      coarse = h;
      break;
    }
    if (h - 4.0 == h) break;
  }
  if (!coarse) return std::nullopt;
  const double c = *coarse;
  const double fine_bottom = std::fmax(bottom, c - 3.0);
  for (double h = std::fmin(top, c + 3.0); h >= fine_bottom; h -= 1.0) {
    // c itself is known to be solid: no need to evaluate it again.
    if (h <= c) return c;
    if (solid(h)) return h;
    if (h - 1.0 == h) break;
  }
  return c;
}

}  // namespace surface_search_detail

// `solid(h)` tells whether block height h is solid (final density > 0).
// `estimate` is the surface function's value, +infinity without one.
template <typename IsSolid>
double search_surface(IsSolid&& solid, double estimate, SurfaceAccuracy accuracy, LevelRange range) {
  constexpr double kNoSurface = std::numeric_limits<double>::infinity();
  const bool has_estimate = std::isfinite(estimate);
  if (accuracy == SurfaceAccuracy::Estimate && has_estimate) return estimate;

  double top = range.hi;
  double bottom = range.lo;
  if (has_estimate) {
    const bool local = accuracy == SurfaceAccuracy::Local;
    top = std::fmin(std::ceil(estimate) + (local ? 24.0 : 48.0), range.hi);
    bottom = std::fmax(std::floor(estimate) - (local ? 48.0 : 96.0), range.lo);
  }
  if (auto found = surface_search_detail::scan_window(solid, top, bottom)) return *found;
  if (!has_estimate) return kNoSurface;
  if (accuracy == SurfaceAccuracy::Exact && range.hi >= range.lo) {
    if (auto found = surface_search_detail::scan_window(solid, range.hi, range.lo)) return *found;
  }
  return estimate;
}

}  // namespace vrl::wg
