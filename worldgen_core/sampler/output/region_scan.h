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

}  // namespace vrl::wg
