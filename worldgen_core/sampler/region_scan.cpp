#include "worldgen_core/sampler/region_scan.h"

#include <cmath>

#include <exception>
#include <string>

#include "worldgen_core/sampler/revision.h"

namespace vrl::wg {
namespace {

// The lane check; a broken lane lock skips it.
Outcome<> check_lane(const SamplerService& service, const std::string& revision) {
  auto lanes = service.state().current_map->lock();
  if (!lanes) return {};
  auto latest = (*lanes)->find(revision_lane(revision));
  if (latest == (*lanes)->end() || latest->second == revision) return {};
  return fail({FailureKind::stale_preview_revision,
               "stale preview revision '" + revision + "' (latest is '" + latest->second + "')"});
}

Outcome<SharedStackDocument> current_document(const SamplerService& service, const std::string& revision) {
  if (auto lane = check_lane(service, revision); !lane) return fail(lane.error());
  auto document = find_stored_document(service, revision);
  if (!document || *document) return document;
  // Superseded and evicted since the lane check: that is a stale request.
  if (auto lane = check_lane(service, revision); !lane) return fail(lane.error());
  return fail(unknown_revision(revision));
}

Outcome<RegionMetricsResponse> scan(const SamplerService& service, const RegionMetricsRequest& request) {
  auto document = current_document(service, request.revision);
  if (!document) return fail(document.error());
  auto compiled = service.state().compiler(**document);
  if (!compiled) return fail(compiled.error());
  const RegionGrid grid = (*compiled)->sample_region(request.minBlockX * 0.25, request.minBlockZ * 0.25,
                                                     request.maxBlockX * 0.25, request.maxBlockZ * 0.25,
                                                     request.gridSize);
  return compute_region_metrics(request, grid);
}

}  // namespace

Outcome<RegionMetricsResponse> scan_region_metrics_job(const SamplerService& service,
                                                       const RegionMetricsRequest& request) {
  if (request.gridSize < 1) return fail("grid_size must be positive");
  if (request.gridSize > kMaxRegionGridSize) return fail("grid_size must be <= 1024");
  // Finite corners can still be too far apart for a step to be a number.
  if (!std::isfinite(request.maxBlockX - request.minBlockX) || !std::isfinite(request.maxBlockZ - request.minBlockZ)) {
    return fail("region span (maxBlockX - minBlockX, maxBlockZ - minBlockZ) must be finite");
  }
  // A broken invariant inside compilation or sampling ends the scan the way
  // a failed blocking job ends its command.
  try {
    return scan(service, request);
  } catch (const std::exception& failure) {
    return fail(std::string("sampler task join failed: ") + failure.what());
  } catch (...) {
    return fail("sampler task join failed: native sampler panicked");
  }
}

}  // namespace vrl::wg
