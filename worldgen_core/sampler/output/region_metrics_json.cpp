/*
 * Has record_json build the report's JSON record, then dumps it as compact text.
 */
#include "contract/region_metrics_record_json.h"
#include "platform/json_io.h"
#include "worldgen_core/sampler/output/region_metrics.h"

namespace vrl::wg {

std::string region_metrics_to_json(const RegionMetricsResponse& report) {
  return json::dump_compact(record_json(report));
}

}  // namespace vrl::wg
