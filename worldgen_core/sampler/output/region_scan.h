#pragma once
// A region metrics scan: runs wholly on the calling thread, sampling the
// revision's shared compiled stack with evaluation state of its own; the
// workers are not used.
#include "platform/failure.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_metrics_compute.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::wg {

inline constexpr std::int32_t kMaxRegionGridSize = 1024;

Outcome<RegionMetricsResponse> scan_region_metrics_job(const SamplerService& service,
                                                       const RegionMetricsRequest& request);

// A scan's report with the grid it was computed from.
struct RegionScan {
  RegionMetricsResponse report;
  RegionGrid grid;
};

// scan_region_metrics_job, keeping the grid.
Outcome<RegionScan> scan_region_grid_job(const SamplerService& service, const RegionMetricsRequest& request);

// The report of `request` on a revision whose final density, surface and
// terrain functions are those of the stack that sampled `terrain` (a grid
// of the same bounds and size): its surfaces and terrain values are kept
// and only the biomes are sampled. The checks and failures are those of
// scan_region_metrics_job; the caller vouches for the functions.
Outcome<RegionMetricsResponse> scan_region_biomes_job(const SamplerService& service,
                                                      const RegionMetricsRequest& request, const RegionGrid& terrain);

}  // namespace vrl::wg
