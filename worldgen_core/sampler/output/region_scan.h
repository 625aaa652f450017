#pragma once
// A region metrics scan: samples the revision's shared compiled stack on the
// calling thread and, when given more threads, on threads started for the
// scan, each with evaluation state of its own; the rows are split among them
// and the report is the same for any count. The service's workers are not used.
#include <cstddef>

#include "platform/failure.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_metrics_compute.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::wg {

inline constexpr std::int32_t kMaxRegionGridSize = 1024;

// `threads`: how many threads sample the grid, the calling one included;
// 1 (and 0) is the calling thread alone.
Outcome<RegionMetricsResponse> scan_region_metrics_job(const SamplerService& service,
                                                       const RegionMetricsRequest& request, std::size_t threads = 1);

// The threads of a scan beside the map's tile work: at most half the
// service's `workers`, so tiles keep being drawn, and at least one.
std::size_t region_scan_threads_beside_tiles(std::size_t workers);

// A scan's report with the grid it was computed from.
struct RegionScan {
  RegionMetricsResponse report;
  RegionGrid grid;
};

// scan_region_metrics_job, keeping the grid.
Outcome<RegionScan> scan_region_grid_job(const SamplerService& service, const RegionMetricsRequest& request,
                                         std::size_t threads = 1);

// The report of `request` on a revision whose final density, surface and
// terrain functions are those of the stack that sampled `terrain` (a grid
// of the same bounds and size): its surfaces and terrain values are kept
// and only the biomes are sampled. The checks and failures are those of
// scan_region_metrics_job; the caller vouches for the functions.
Outcome<RegionMetricsResponse> scan_region_biomes_job(const SamplerService& service,
                                                      const RegionMetricsRequest& request, const RegionGrid& terrain,
                                                      std::size_t threads = 1);

}  // namespace vrl::wg
