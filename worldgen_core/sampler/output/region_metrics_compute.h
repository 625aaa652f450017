#pragma once
// Reduces a sampled region grid to its metrics report.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "worldgen_core/sampler/column/column_sample.h"
#include "worldgen_core/sampler/output/region_metrics.h"

namespace vrl::wg {

struct RegionMetricsRequest {
  std::string revision;
  double minBlockX = 0.0;
  double minBlockZ = 0.0;
  double maxBlockX = 0.0;
  double maxBlockZ = 0.0;
  std::int32_t gridSize = 32;
  std::uint64_t topN = 8;
  double seaLevel = 63.0;
  std::optional<double> levelMinY;  // only for counting clipped samples
  std::optional<double> levelMaxY;
};

using BiomeCount = std::pair<std::string, std::uint64_t>;

// Most samples first; equal counts by id in ascending byte order.
void sort_biome_counts(std::vector<BiomeCount>& counts);

// `grid` holds gridSize^2 cells in x-major order, as the scan samples them.
RegionMetricsResponse compute_region_metrics(const RegionMetricsRequest& request, const RegionGrid& grid);

}  // namespace vrl::wg
