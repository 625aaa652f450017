#pragma once
// The downward search for a column's surface: the highest block whose
// final density is positive, found by a coarse pass in steps of 4 and a fine
// pass over the three blocks above the first coarse hit. Runs of coarse
// heights that provably hold no solid block may be skipped.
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

// Coarse heights asked about at once: four cells of 8 blocks.
inline constexpr int kCoarseRun = 8;

// How far above a hint the search still asks about the heights between in
// one question, so that a huge level height never walks its coarse heights.
inline constexpr double kHintReach = 4096.0;

// Coarse pass from `top` down to `bottom`, then the fine pass above the hit.
// The coarse heights go in runs: a run that `may_be_solid(lowest, highest)`
// rules out is skipped unprobed, so the first solid height found is the
// plain pass's. A step that no longer changes a huge height ends the pass
// instead of spinning forever.
//
// `hint`, when given, is the highest height of the run where the last
// column searched against the same top first found a run that may be solid
// (NaN for none); it is updated here. A neighbouring column's surface is
// mostly near it: one question about every coarse height above the hint
// replaces a question per run there. The hint changes which questions are
// asked, never the surface found.
template <typename IsSolid, typename MayBeSolid>
std::optional<double> scan_window(IsSolid& solid, MayBeSolid& may_be_solid, double top, double bottom,
                                  double* hint = nullptr) {
  std::optional<double> coarse;
  double h = top;
  bool stalled = false;
  if (hint && *hint < top && *hint >= bottom && top - *hint <= kHintReach) {
    double lowest = top;  // the last coarse height above the hint
    while (lowest - 4.0 > *hint && lowest - 4.0 != lowest) lowest -= 4.0;
    if (!may_be_solid(lowest, top)) h = lowest - 4.0;
  }
  // Below a run that may have been solid, the next is rarely ruled out:
  // probing it without asking saves the question.
  bool ask = true;
  while (!coarse && !stalled && h >= bottom) {
    double run[kCoarseRun];
    int count = 0;
    while (count < kCoarseRun && h >= bottom) {
      run[count++] = h;
      if (h - 4.0 == h) {
        stalled = true;
        break;
      }
      h -= 4.0;
    }
    if (ask && !may_be_solid(run[count - 1], run[0])) continue;
    if (ask && hint) *hint = run[0];
    ask = false;
    for (int i = 0; i < count; ++i) {
      if (solid(run[i])) {
        coarse = run[i];
        break;
      }
    }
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

// Every run may hold a solid height: the plain search.
struct AnyMayBeSolid {
  bool operator()(double, double) const { return true; }
};

// `solid(h)` tells whether block height h is solid (final density > 0);
// `may_be_solid(lo, hi)` is false only when no height in [lo, hi] is.
// `estimate` is the surface function's value, +infinity without one.
// `hint` carries the whole-level searches' hint (see scan_window) from one
// column to the next.
template <typename IsSolid, typename MayBeSolid>
double search_surface(IsSolid&& solid, MayBeSolid&& may_be_solid, double estimate, SurfaceAccuracy accuracy,
                      LevelRange range, double* hint = nullptr) {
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
  // A window around an estimate is short and mostly holds the surface:
  // asking whether its runs may be solid would cost more than it saves.
  AnyMayBeSolid any;
  const auto found = has_estimate ? surface_search_detail::scan_window(solid, any, top, bottom)
                                  : surface_search_detail::scan_window(solid, may_be_solid, top, bottom, hint);
  if (found) return *found;
  if (!has_estimate) return kNoSurface;
  if (accuracy == SurfaceAccuracy::Exact && range.hi >= range.lo) {
    if (auto found = surface_search_detail::scan_window(solid, may_be_solid, range.hi, range.lo, hint)) {
      return *found;
    }
  }
  return estimate;
}

template <typename IsSolid>
double search_surface(IsSolid&& solid, double estimate, SurfaceAccuracy accuracy, LevelRange range) {
  return search_surface(solid, AnyMayBeSolid{}, estimate, accuracy, range);
}

}  // namespace vrl::wg
