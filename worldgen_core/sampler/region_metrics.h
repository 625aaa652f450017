/*
 * Plain records that carry the results of one scan to the JSON writer. RegionMetricsResponse holds
 * the others by value, so a report can be copied or moved as a whole. Measurements that may have
 * no value are optional, while counts and percentages start at zero.
 */
#pragma once
// The report of one region scan: biome shares, surface heights, land and
// ocean, terrain sign, roughness and eight overlapping spatial classes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrl::wg {

// Default value of the response's schema field, so a change here shows in each report that does
// not set its own.
inline constexpr char kRegionMetricsSchema[] = "veyra-relief-lab.region-metrics.v1";

struct RegionMetricsBounds {
  double minBlockX = 0.0;
  double minBlockZ = 0.0;
  double maxBlockX = 0.0;
  double maxBlockZ = 0.0;
};

struct RegionMetricsSampleCounts {
  std::uint64_t total = 0;
  std::uint64_t finiteSurface = 0;
  std::uint64_t failedSurface = 0;
  std::uint64_t clippedLow = 0;
  std::uint64_t clippedHigh = 0;
};

struct RegionBiomeShare {
  std::string id;
  std::uint64_t samples = 0;
  double percent = 0.0;
};

struct RegionBiomeShares {
  std::uint64_t totalSamples = 0;
  std::vector<RegionBiomeShare> top;
  RegionBiomeShare other;
};

struct SurfaceHistogramBin {
  double min = 0.0;
  double max = 0.0;
  std::uint64_t samples = 0;
};

// A default record has no minimum, maximum or mean and an empty histogram, which differs from a
// surface measured at height 0.
struct SurfaceMetrics {
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> mean;
  std::vector<SurfaceHistogramBin> histogram;
};

struct LandOceanMetrics {
  double seaLevel = 0.0;
  std::uint64_t landSamples = 0;
  std::uint64_t oceanSamples = 0;
  double landPercent = 0.0;
  double oceanPercent = 0.0;
};

struct TerrainMetrics {
  std::uint64_t finite = 0;
  std::uint64_t openOrNegative = 0;
  std::uint64_t solidOrPositive = 0;
  std::optional<double> mean;
};

struct RoughnessMetrics {
  std::uint64_t gradientPairs = 0;
  std::optional<double> meanAbsGradient;
  std::optional<double> maxAbsGradient;
  std::uint64_t localReliefCells = 0;
  std::optional<double> meanLocalRelief;
  std::optional<double> maxLocalRelief;
};

// The classes overlap, so one sample can count in several and the eight percentages need not add
// up to 100.
struct SpatialMetrics {
  std::uint64_t basisSamples = 0;
  double oceanPercent = 0.0;
  double coastPercent = 0.0;
  double lowlandPercent = 0.0;
  double highlandPercent = 0.0;
  double mountainPercent = 0.0;
  double flatlandPercent = 0.0;
  double flatlandAwayFromMountainsPercent = 0.0;
  double riverBiomePercent = 0.0;
};

// The order of the members is also the key order promised for the JSON, so a field added or moved
// here needs the same place in the writer.
struct RegionMetricsResponse {
  std::string schema = kRegionMetricsSchema;
  std::string revision;
  RegionMetricsBounds bounds;
  // Zero means not filled in, since a scan refuses sizes outside 1 to 1024.
  std::int32_t gridSize = 0;
  double sampleStepBlocksX = 0.0;
  double sampleStepBlocksZ = 0.0;
  RegionMetricsSampleCounts samples;
  RegionBiomeShares biomeShares;
  SurfaceMetrics surface;
  LandOceanMetrics landOcean;
  TerrainMetrics terrain;
  RoughnessMetrics roughness;
  SpatialMetrics spatial;
};

// Compact JSON, keys in the records' declared order, absent and non-finite
// floats as null, no trailing line feed.
std::string region_metrics_to_json(const RegionMetricsResponse& report);

}  // namespace vrl::wg
