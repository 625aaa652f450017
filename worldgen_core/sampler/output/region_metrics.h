#pragma once
// The report of one region scan: biome shares, surface heights, land and
// ocean, terrain sign, roughness and eight overlapping spatial classes. The
// records and their writer are generated from the one description the page
// shares (contract/region_metrics.json).
#include <string>

#include "contract/region_metrics_record.h"

namespace vrl::wg {

// Compact JSON, keys in the records' declared order, absent and non-finite
// floats as null, no trailing line feed.
std::string region_metrics_to_json(const RegionMetricsResponse& report);

}  // namespace vrl::wg
