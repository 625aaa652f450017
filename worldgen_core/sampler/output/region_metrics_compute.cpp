/*
 * Turns a sampled region grid into a metrics report. One pass over the cells gathers counts, sums
 * and the finite surfaces; biome shares, roughness, histogram and spatial classes are then
 * computed by separate helpers, three of which reread the grid. Surfaces that are not finite stay
 * out of every height statistic, so surface and spatial percentages are taken of the finite count,
 * while biome shares are taken of all cells.
 */
#include "worldgen_core/sampler/output/region_metrics_compute.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>

namespace vrl::wg {
namespace {

constexpr double kFloatEpsilon = std::numeric_limits<double>::epsilon();
constexpr std::size_t kHistogramBins = 16;

double percent_of(std::uint64_t count, std::uint64_t basis) {
  // An empty basis gives 0 rather than a NaN from 0 / 0; 3 of 8 gives 37.5.
  return basis == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(basis) * 100.0;
}

bool names_river(const std::string& biome) {
  std::string lower = biome;
  for (char& c : lower) {
    // Folds ASCII letters only, independent of the locale. The match is by substring, so any id
    // containing "river" counts, whatever its namespace.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("river") != std::string::npos;
}

// A running mean and maximum of non-negative differences.
struct Spread {
  std::uint64_t count = 0;
  double sum = 0.0;
  double max = 0.0;
  void add(double value) {
    max = count == 0 ? value : std::max(max, value);
    sum += value;
    ++count;
  }
  // Without any values the result is absent, which keeps "nothing measured" apart from a measured
  // 0.
  std::optional<double> mean() const { return count == 0 ? std::nullopt : std::optional(sum / count); }
  std::optional<double> maximum() const { return count == 0 ? std::nullopt : std::optional(max); }
};

// Reads one grid of surfaces by (i, j); the grid is n x n, x-major.
class SurfaceGrid {
 public:
  // Keeps a reference, so the grid must outlive this view and hold at least n * n cells; at() does
  // no bounds check.
  SurfaceGrid(const RegionGrid& grid, std::size_t n) : grid_(grid), n_(n) {}
  std::size_t n() const { return n_; }
  double at(std::size_t i, std::size_t j) const { return grid_.cells[i * n_ + j].surface; }
  bool finite(std::size_t i, std::size_t j) const { return std::isfinite(at(i, j)); }

  // max - min of the finite surfaces in the (2r + 1)^2 block around (i, j).
  double relief(std::size_t i, std::size_t j, std::size_t r) const {
    // A block without finite surfaces would give minus infinity. spatial() calls this only around
    // a finite cell, so there the result is at least 0.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for_block(i, j, r, [&](std::size_t a, std::size_t b) {
      if (finite(a, b)) {
        lo = std::min(lo, at(a, b));
        hi = std::max(hi, at(a, b));
      }
    });
    return hi - lo;
  }

  template <typename Visit>
  void for_block(std::size_t i, std::size_t j, std::size_t r, Visit&& visit) const {
    // The indices are unsigned, so i - r would wrap near the edge; the block is clipped instead.
    // With r = 1 a corner cell sees 4 cells and an inner one 9. The n_ - 1 below needs a grid that
    // is not empty.
    const std::size_t i0 = i >= r ? i - r : 0;
    const std::size_t j0 = j >= r ? j - r : 0;
    const std::size_t i1 = std::min(i + r, n_ - 1);
    const std::size_t j1 = std::min(j + r, n_ - 1);
    for (std::size_t a = i0; a <= i1; ++a) {
      for (std::size_t b = j0; b <= j1; ++b) visit(a, b);
    }
  }

 private:
  const RegionGrid& grid_;
  std::size_t n_;
};

RegionBiomeShares biome_shares(const RegionGrid& grid, std::uint64_t total, std::uint64_t topN) {
  std::map<std::string, std::uint64_t> counts;
  // Counts every cell, also those whose surface is not finite, to match the total used as the
  // basis.
  for (const ColumnSample& cell : grid.cells) ++counts[cell.biome];
  std::vector<BiomeCount> sorted(counts.begin(), counts.end());
  sort_biome_counts(sorted);

  RegionBiomeShares shares;
  shares.totalSamples = total;
  // At least one biome is listed even for topN 0, and never more than there are distinct ones.
  const std::size_t listed =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(topN, 1), sorted.size()));
  std::uint64_t listed_samples = 0;
  for (std::size_t k = 0; k < listed; ++k) {
    shares.top.push_back({sorted[k].first, sorted[k].second, percent_of(sorted[k].second, total)});
    listed_samples += sorted[k].second;
  }
  // With counts 60, 30 and 10 and topN 2, "other" gets 100 - 90 = 10 samples, 10 percent. The
  // total must not be below the number of cells, or this unsigned difference wraps.
  const std::uint64_t rest = total - listed_samples;
  shares.other = {"other", rest, percent_of(rest, total)};
  return shares;
}

std::vector<SurfaceHistogramBin> surface_histogram(const std::vector<double>& surfaces, double min, double max) {
  if (surfaces.empty()) return {};
  const double range = max - min;
  // Equal heights would make the width 0 and the division below meaningless, so they share a
  // single bin.
  if (std::fabs(range) < kFloatEpsilon) return {{min, max, surfaces.size()}};
  // 0.0625 is 1 / 16 and must change together with kHistogramBins.
  const double width = range * 0.0625;
  std::array<std::uint64_t, kHistogramBins> counts{};
  for (double s : surfaces) {
    const double slot = std::floor((s - min) / width);
    std::size_t bin = 0;
    // The maximum itself lands on slot 16 and belongs in the last bin. From 64 to 96 the width is
    // 2: 70 gives slot 3, 96 gives slot 16 and goes to bin 15. Clamping before the cast also keeps
    // out values that size_t cannot hold.
    if (slot >= static_cast<double>(kHistogramBins - 1)) {
      bin = kHistogramBins - 1;
    } else if (slot > 0.0) {
      bin = static_cast<std::size_t>(slot);
    }
    ++counts[bin];
  }
  std::vector<SurfaceHistogramBin> bins(kHistogramBins);
  for (std::size_t b = 0; b < kHistogramBins; ++b) {
    bins[b].min = b == 0 ? min : min + static_cast<double>(b) * width;
    // The last edge is the exact maximum, not a product that may be rounded.
    bins[b].max = b == kHistogramBins - 1 ? max : min + static_cast<double>(b + 1) * width;
    bins[b].samples = counts[b];
  }
  return bins;
}

RoughnessMetrics roughness(const SurfaceGrid& surfaces) {
  const std::size_t n = surfaces.n();
  Spread gradient;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (!surfaces.finite(i, j)) continue;
      const double s = surfaces.at(i, j);
      // Looking only forward on each axis visits each neighbouring pair once; a finite 2 x 2 grid
      // has 4 pairs. Differences are per grid step, not per block, so they depend on the sampling
      // distance.
      if (i + 1 < n && surfaces.finite(i + 1, j)) gradient.add(std::fabs(s - surfaces.at(i + 1, j)));
      if (j + 1 < n && surfaces.finite(i, j + 1)) gradient.add(std::fabs(s - surfaces.at(i, j + 1)));
    }
  }
  Spread relief;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = 0; j + 1 < n; ++j) {
      const std::array<double, 4> block = {surfaces.at(i, j), surfaces.at(i, j + 1), surfaces.at(i + 1, j),
                                           surfaces.at(i + 1, j + 1)};
      // One value that is not finite drops the whole 2 x 2 block, as NaN has no order for
      // minmax_element.
      if (!std::all_of(block.begin(), block.end(), [](double s) { return std::isfinite(s); })) continue;
      const auto [lo, hi] = std::minmax_element(block.begin(), block.end());
      relief.add(*hi - *lo);
    }
  }
  RoughnessMetrics out;
  out.gradientPairs = gradient.count;
  out.meanAbsGradient = gradient.mean();
  out.maxAbsGradient = gradient.maximum();
  out.localReliefCells = relief.count;
  out.meanLocalRelief = relief.mean();
  out.maxLocalRelief = relief.maximum();
  return out;
}

SpatialMetrics spatial(const RegionGrid& grid, const SurfaceGrid& surfaces, double seaLevel, std::uint64_t basis) {
  const std::size_t n = surfaces.n();
  // These masks are filled completely before the second pass, which looks at neighbours on all
  // sides, including cells the scan has not reached yet. Cells without a finite surface stay 0 in
  // all three.
  std::vector<std::uint8_t> ocean(n * n, 0), mountain(n * n, 0), flat(n * n, 0);
  std::uint64_t river = 0, lowland = 0, highland = 0, coast = 0, flatland = 0, flatland_away = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (!surfaces.finite(i, j)) continue;
      const std::size_t cell = i * n + j;
      const double s = surfaces.at(i, j);
      // Comes before the ocean test, so river biomes below sea level count too.
      if (names_river(grid.cells[cell].biome)) ++river;
      if (s < seaLevel) {
        ocean[cell] = 1;
        continue;
      }
      const double relief3 = surfaces.relief(i, j, 1);
      // High ground counts by height alone, middle ground only if steep. At sea level 63, a
      // surface of 159 is a mountain, while 111 needs a relief of 24 within its 3 x 3 block.
      mountain[cell] = s >= seaLevel + 96.0 || (s >= seaLevel + 48.0 && relief3 >= 24.0);
      flat[cell] = relief3 <= 6.0;
      (s < seaLevel + 40.0 ? lowland : highland) += 1;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t cell = i * n + j;
      if (!surfaces.finite(i, j) || ocean[cell]) continue;
      bool near_ocean = false;
      // The cell itself is not ocean here, so only its up to 8 neighbours, diagonals included, can
      // make it coast.
      surfaces.for_block(i, j, 1, [&](std::size_t a, std::size_t b) { near_ocean |= ocean[a * n + b] != 0; });
      if (near_ocean) ++coast;
      if (!flat[cell]) continue;
      ++flatland;
      bool near_mountain = false;
      // Searches up to 4 cells each way, a 9 x 9 block with the cell itself, so a flat mountain
      // top does not count as away from mountains.
      surfaces.for_block(i, j, 4, [&](std::size_t a, std::size_t b) { near_mountain |= mountain[a * n + b] != 0; });
      if (!near_mountain) ++flatland_away;
    }
  }
  const auto ocean_cells = static_cast<std::uint64_t>(std::count(ocean.begin(), ocean.end(), 1));
  const auto mountain_cells = static_cast<std::uint64_t>(std::count(mountain.begin(), mountain.end(), 1));
  SpatialMetrics out;
  out.basisSamples = basis;
  // Ocean, lowland and highland split the finite cells between them; the other classes overlap
  // these.
  out.oceanPercent = percent_of(ocean_cells, basis);
  out.coastPercent = percent_of(coast, basis);
  out.lowlandPercent = percent_of(lowland, basis);
  out.highlandPercent = percent_of(highland, basis);
  out.mountainPercent = percent_of(mountain_cells, basis);
  out.flatlandPercent = percent_of(flatland, basis);
  out.flatlandAwayFromMountainsPercent = percent_of(flatland_away, basis);
  out.riverBiomePercent = percent_of(river, basis);
  return out;
}

}  // namespace

void sort_biome_counts(std::vector<BiomeCount>& counts) {
  std::sort(counts.begin(), counts.end(), [](const BiomeCount& a, const BiomeCount& b) {
    // Ties go by name, so the order, and with it which biomes make the top list, does not vary
    // between runs.
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
}

RegionMetricsResponse compute_region_metrics(const RegionMetricsRequest& request, const RegionGrid& grid) {
  // A negative size becomes 0 before the cast, which would otherwise make it huge. The grid is
  // expected to hold n * n cells of this same size.
  const auto n = static_cast<std::size_t>(std::max(request.gridSize, 0));
  const SurfaceGrid surfaces(grid, n);
  RegionMetricsResponse report;
  report.revision = request.revision;
  report.bounds = {request.minBlockX, request.minBlockZ, request.maxBlockX, request.maxBlockZ};
  report.gridSize = request.gridSize;
  // Grid steps are in quarts, 4 blocks each: a step of 2.5 is reported as 10 blocks.
  report.sampleStepBlocksX = grid.stepX * 4.0;
  report.sampleStepBlocksZ = grid.stepZ * 4.0;

  const std::uint64_t total = static_cast<std::uint64_t>(n) * n;
  RegionMetricsSampleCounts& samples = report.samples;
  samples.total = total;
  std::vector<double> finite_surfaces;
  double surface_min = 0.0, surface_max = 0.0, surface_sum = 0.0, terrain_sum = 0.0;
  LandOceanMetrics& land = report.landOcean;
  land.seaLevel = request.seaLevel;
  TerrainMetrics& terrain = report.terrain;
  for (const ColumnSample& cell : grid.cells) {
    const double s = cell.surface;
    if (std::isfinite(s)) {
      // The first finite surface replaces the starting 0, which would otherwise win over heights
      // that are all positive or all negative.
      surface_min = samples.finiteSurface == 0 ? s : std::min(surface_min, s);
      surface_max = samples.finiteSurface == 0 ? s : std::max(surface_max, s);
      ++samples.finiteSurface;
      finite_surfaces.push_back(s);
      surface_sum += s;
      (s < request.seaLevel ? land.oceanSamples : land.landSamples) += 1;
      // Clipping is strict, so a surface exactly at a limit is not counted, and an absent limit
      // counts nothing.
      if (request.levelMinY && s < *request.levelMinY) ++samples.clippedLow;
      if (request.levelMaxY && s > *request.levelMaxY) ++samples.clippedHigh;
    } else {
      ++samples.failedSurface;
    }
    // Judged apart from the surface, so a cell with a failed surface can still add a terrain
    // value. Exactly 0 counts as solid.
    const double t = cell.terrain;
    if (std::isfinite(t)) {
      ++terrain.finite;
      terrain_sum += t;
      (t < 0.0 ? terrain.openOrNegative : terrain.solidOrPositive) += 1;
    }
  }

  report.biomeShares = biome_shares(grid, total, request.topN);
  report.roughness = roughness(surfaces);
  report.surface.histogram = surface_histogram(finite_surfaces, surface_min, surface_max);
  // The basis is the finite count because spatial() skips the other cells.
  report.spatial = spatial(grid, surfaces, request.seaLevel, samples.finiteSurface);

  // Without finite surfaces the zeros set at the start are not measurements and must not reach the
  // report.
  if (samples.finiteSurface > 0) {
    report.surface.min = surface_min;
    report.surface.max = surface_max;
    report.surface.mean = surface_sum / static_cast<double>(samples.finiteSurface);
  }
  if (terrain.finite > 0) terrain.mean = terrain_sum / static_cast<double>(terrain.finite);
  land.landPercent = percent_of(land.landSamples, samples.finiteSurface);
  land.oceanPercent = percent_of(land.oceanSamples, samples.finiteSurface);
  return report;
}

}  // namespace vrl::wg
