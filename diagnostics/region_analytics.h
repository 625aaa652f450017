#pragma once
// "analytics region": the region metrics report of one profile's preview
// stack over a rectangle of blocks, scanned on a private sampling service.
#include <string>
#include <vector>

#include "diagnostics/cli_responses.h"

namespace vrl::diagnostics {

inline constexpr char kAnalyticsRevision[] = "analytics-region:1";

// `arguments` follow the word "analytics".
CommandOutcome run_region_analytics(const std::vector<std::string>& arguments);

}  // namespace vrl::diagnostics
