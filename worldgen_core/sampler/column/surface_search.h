#pragma once
// The downward search for a column's surface: the highest block whose
// final density is positive. Exact asks about every block of the level;
// Local (and any accuracy without an estimate) takes a coarse pass in steps
// of 4 and a fine pass over the three blocks above the first coarse hit.
// Spans of heights that provably hold no solid block may be skipped.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "worldgen_core/sampler/column/surface_accuracy.h"

namespace vrl::wg {

struct LevelRange {
  double lo = 0.0;  // lowest block searched
  double hi = 0.0;  // highest block searched
};

// The searched heights: levelMinY (else the settings' min_y) up to
// levelMaxY (else min_y + height) less one, never outside the settings' own
// range, where the game places no block: a Nether searched from a 320-block
// world's top would find its solid ceiling at 319.
inline LevelRange level_range(std::optional<double> levelMinY, std::optional<double> levelMaxY, std::int32_t min_y,
                              std::int32_t height) {
  const double floor = static_cast<double>(min_y);
  const double ceiling = floor + static_cast<double>(height);
  const double lo = std::fmax(levelMinY.value_or(floor), floor);
  const double top = std::fmin(levelMaxY.value_or(ceiling), ceiling);
  return {lo, top - 1.0};
}

// Every run may hold a solid height: the plain search.
struct AnyMayBeSolid {
  bool operator()(double, double) const { return true; }
};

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
// `fine_top` caps the fine pass (the window's top, unless the coarse pass
// was started below it).
template <typename IsSolid, typename MayBeSolid>
std::optional<double> scan_window(IsSolid& solid, MayBeSolid& may_be_solid, double top, double bottom,
                                  double* hint = nullptr, double fine_top = std::numeric_limits<double>::quiet_NaN()) {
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
  for (double h = std::fmin(std::isnan(fine_top) ? top : fine_top, c + 3.0); h >= fine_bottom; h -= 1.0) {
    // c itself is known to be solid: no need to evaluate it again.
    if (h <= c) return c;
    if (solid(h)) return h;
    if (h - 1.0 == h) break;
  }
  return c;
}

// Blocks asked about at once before they are probed one by one: four
// cells of 8 blocks.
inline constexpr double kExactRun = 32.0;
// The parts of a run that may be solid, aligned to multiples of this: one
// cell of the usual height, whose values the column bounds know best.
inline constexpr double kExactPart = 8.0;
// With bounds that loosen as their span grows (the column bounds): the
// heights this far above the last column's surface part are asked about
// part by part, where even tight bounds rarely rule a span out (two cells:
// the next question then starts on a cell border, where the bounds of a
// span are tightest)...
inline constexpr double kExactZone = 16.0;
// ... the heights this far above those in one question, tight over a span
// that short, and everything above them in another, where loose bounds
// suffice.
inline constexpr double kNearSpan = 64.0;
// A run ruled out lets the next question cover twice as many blocks, up to
// this many: a huge level height is crossed in a few questions.
inline constexpr double kLongestRun = 1099511627776.0;  // 2^40

// The last k of the part starting at k (height top - k): down to the next
// multiple of `size`, not past `limit`.
inline double part_end(double top, double k, double size, double limit) {
  const double h = top - k;
  const double part_floor = std::floor(h / size) * size;
  return std::fmin(k + std::fmax(std::floor(h - part_floor), 0.0), limit);
}

// Every block from `top` down to `bottom` (top, top - 1, ...): the first
// whose `solid(h)` holds, the same as probing each in turn. Runs that
// `may_be_solid(lowest, highest)` rules out are skipped unprobed; in a run
// that may be solid, its parts of one cell are asked about again, and only
// a part that still may be solid is probed block by block. Heights too large
// for a step of 1 to change end the scan after one probe.
//
// `hint` works as for scan_window: the top of the part where the last
// column first met a part that may be solid. With `spans_loosen` (bounds
// tight over short spans only) the question about everything above the
// hint is split as kExactZone and kNearSpan say.
template <typename IsSolid, typename MayBeSolid>
std::optional<double> scan_every_block(IsSolid& solid, MayBeSolid& may_be_solid, double top, double bottom,
                                       double* hint = nullptr, bool spans_loosen = false) {
  if (!(top >= bottom)) return std::nullopt;
  if (top - 1.0 == top) {
    if (solid(top)) return top;
    return std::nullopt;
  }
  // Heights are top - k for k = 0 .. last.
  double last = std::floor(top - bottom);
  while (last > 0.0 && top - last < bottom) last -= 1.0;
  const auto height = [&](double k) { return top - k; };
  double k = 0.0;
  // Runs down to this k are not asked about as a whole: their parts are
  // asked at once.
  double parts_until = -1.0;
  if (hint && *hint < top && *hint >= bottom && top - *hint <= kHintReach) {
    const double zone_height = spans_loosen ? kExactZone : 0.0;
    const double above = std::ceil(top - (*hint + zone_height)) - 1.0;  // the lowest height above the zone
    bool ruled_out = false;
    if (above >= 0.0 && spans_loosen) {
      const double near_first = std::fmax(above - (kNearSpan - 1.0), 0.0);
      if (near_first == 0.0 || !may_be_solid(height(near_first - 1.0), top)) {
        ruled_out = !may_be_solid(height(above), height(near_first));
        k = ruled_out ? above + 1.0 : near_first;
      }
    } else if (above >= 0.0) {
      ruled_out = !may_be_solid(height(above), top);
      if (ruled_out) k = above + 1.0;
    }
    // The zone and the run below the hint are asked about part by part.
    if (spans_loosen && (ruled_out || above < 0.0)) parts_until = std::ceil(top - *hint) + kExactRun - 1.0;
  }
  double run = kExactRun;
  while (k <= last) {
    if (k > parts_until) {
      const double run_last = std::fmin(k + run - 1.0, last);
      if (!may_be_solid(height(run_last), height(k))) {
        k = run_last + 1.0;
        run = std::fmin(run * 2.0, kLongestRun);
        continue;
      }
      if (run > kExactRun) {  // a long run may be solid: ask again about its top
        run = kExactRun;
        continue;
      }
    }
    const double parts_last = std::fmin(k + kExactRun - 1.0, last);
    // Pairs of parts are asked about at once, and part by part only when
    // the pair may be solid: most parts just above a surface are ruled out.
    while (k <= parts_last) {
      const double pair_last = part_end(top, k, 2.0 * kExactPart, parts_last);
      const bool one_part = part_end(top, k, kExactPart, pair_last) == pair_last;
      if (one_part || may_be_solid(height(pair_last), height(k))) {
        bool part_kept = false;
        while (k <= pair_last) {
          const double part_last = part_end(top, k, kExactPart, pair_last);
          // A pair that may be solid whose first part is ruled out keeps its
          // second: asking about it again would hardly ever rule it out.
          const bool kept_by_pair = !one_part && !part_kept && part_last == pair_last;
          if (kept_by_pair || may_be_solid(height(part_last), height(k))) {
            part_kept = true;
            if (hint) {
              *hint = height(k);
              hint = nullptr;
            }
            for (; k <= part_last; k += 1.0) {
              const double probe = height(k);
              if (solid(probe)) return probe;
              if (probe - 1.0 == probe) return std::nullopt;
            }
          }
          k = part_last + 1.0;
        }
      }
      k = pair_last + 1.0;
    }
  }
  return std::nullopt;
}

// The coarse and fine passes of scan_window over a whole level, found from
// the highest solid block e, which the every-block scan reaches with far
// fewer probes than the coarse pass (its bounds rule out whole runs of air
// and then most of a run that may be solid). No coarse height above e is
// solid, so the pass's first solid coarse height is the lowest one at or
// above e when that is e, else the one below, when solid; its fine pass
// then ends at e, the highest solid block within three of it. Only when
// neither is, the pass goes on below, where its fine pass lies too. The
// surface found is scan_window's in every case.
template <typename IsSolid, typename MayBeSolid>
std::optional<double> scan_window_from_highest(IsSolid& solid, MayBeSolid& may_be_solid, double top, double bottom,
                                               double* hint, bool spans_loosen) {
  // Without bounds every block would be probed; heights too large for a
  // step of 4 to change them take the plain pass too.
  constexpr double kPlainBeyond = 1125899906842624.0;  // 2^50
  constexpr bool kWithoutBounds = std::is_same_v<std::decay_t<MayBeSolid>, AnyMayBeSolid>;
  if (kWithoutBounds || !(std::fabs(top) < kPlainBeyond && std::fabs(bottom) < kPlainBeyond)) {
    return scan_window(solid, may_be_solid, top, bottom, hint);
  }
  const std::optional<double> highest = scan_every_block(solid, may_be_solid, top, bottom, hint, spans_loosen);
  if (!highest) return std::nullopt;
  const double e = *highest;
  const double above = top - 4.0 * std::floor((top - e) / 4.0);
  if (above == e) return e;
  const double below = above - 4.0;
  if (below >= bottom && solid(below)) return e;
  return scan_window(solid, may_be_solid, below - 4.0, bottom, nullptr, top);
}

}  // namespace surface_search_detail

// `solid(h)` tells whether block height h is solid (final density > 0);
// `may_be_solid(lo, hi)` is false only when no height in [lo, hi] is.
// `estimate` is the surface function's value, +infinity without one.
// `hint` carries the whole-level searches' hint (see scan_window) from one
// column to the next; `spans_loosen` tells Exact that the bounds are tight
// over short spans only (see scan_every_block).
template <typename IsSolid, typename MayBeSolid>
double search_surface(IsSolid&& solid, MayBeSolid&& may_be_solid, double estimate, SurfaceAccuracy accuracy,
                      LevelRange range, double* hint = nullptr, bool spans_loosen = false) {
  constexpr double kNoSurface = std::numeric_limits<double>::infinity();
  const bool has_estimate = std::isfinite(estimate);
  if (accuracy == SurfaceAccuracy::Estimate && has_estimate) return estimate;

  if (accuracy == SurfaceAccuracy::Exact) {
    if (auto found =
            surface_search_detail::scan_every_block(solid, may_be_solid, range.hi, range.lo, hint, spans_loosen)) {
      return *found;
    }
    return has_estimate ? estimate : kNoSurface;
  }

  double top = range.hi;
  double bottom = range.lo;
  if (has_estimate) {
    top = std::fmin(std::ceil(estimate) + 24.0, range.hi);
    bottom = std::fmax(std::floor(estimate) - 48.0, range.lo);
  }
  // A window around an estimate is short and mostly holds the surface:
  // asking whether its runs may be solid would cost more than it saves.
  AnyMayBeSolid any;
  const auto found = has_estimate ? surface_search_detail::scan_window(solid, any, top, bottom)
                                  : surface_search_detail::scan_window_from_highest(solid, may_be_solid, top, bottom,
                                                                                    hint, spans_loosen);
  if (found) return *found;
  return has_estimate ? estimate : kNoSurface;
}

template <typename IsSolid>
double search_surface(IsSolid&& solid, double estimate, SurfaceAccuracy accuracy, LevelRange range) {
  return search_surface(solid, AnyMayBeSolid{}, estimate, accuracy, range);
}

}  // namespace vrl::wg
