/*
 * Turns a metrics request for one stack revision into a sampled grid and a report. The public jobs
 * meet in run_scan, which checks the request, finds the installed stack, gets its compilation and
 * calls the sampling lambda it was handed. The jobs differ in that lambda and in whether the
 * caller gets the grid back. Rows are spread by sample_region_over_threads, which takes a factory
 * so that each row sampler gets mutable state of its own. Exceptions thrown between the stack
 * lookup and the finished report become failed Outcomes.
 */
#include "worldgen_core/sampler/output/region_scan.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "worldgen_core/sampler/column/region_rows_over_threads.h"
#include "worldgen_core/sampler/column/tile_sampling.h"
#include "worldgen_core/sampler/service/revision.h"

namespace vrl::wg {
namespace {

// The lane check; a broken lane lock skips it.
Outcome<> check_lane(const SamplerService& service, const std::string& revision) {
  auto lanes = service.state().current_map->lock();
  if (!lanes) return {};
  auto latest = (*lanes)->find(revision_lane(revision));
  // A lane without an entry passes, as does one whose latest revision is the requested one; only a
  // different latest revision makes the request stale.
  if (latest == (*lanes)->end() || latest->second == revision) return {};
  return fail({FailureKind::stale_preview_revision,
               "stale preview revision '" + revision + "' (latest is '" + latest->second + "')"});
}

Outcome<InstalledStack> current_stack(const SamplerService& service, const std::string& revision) {
  if (auto lane = check_lane(service, revision); !lane) return fail(lane.error());
  auto installed = find_installed_stack(service, revision);
  if (!installed) return fail(installed.error());
  // The outer result can hold an empty value: the lookup itself worked but found no stack for this
  // revision.
  if (*installed) return **installed;
  // Superseded and evicted since the lane check: that is a stale request.
  if (auto lane = check_lane(service, revision); !lane) return fail(lane.error());
  // The second lane check passed as well, so the miss is not put down to a newer revision.
  return fail(unknown_revision(revision));
}

// The checks every scan makes, then `sample(compiled sampler)` for the grid,
// and the report of that grid.
template <typename Sample>
Outcome<RegionScan> run_scan(const SamplerService& service, const RegionMetricsRequest& request, Sample&& sample) {
  // Both bounds are tested before any lookup or sampling. They cap a grid at 1024 * 1024 =
  // 1,048,576 cells and keep a negative size from reaching the later casts to size_t.
  if (request.gridSize < 1) return fail("grid_size must be positive");
  if (request.gridSize > kMaxRegionGridSize) return fail("grid_size must be <= 1024");
  // Finite corners can still be too far apart for a step to be a number.
  if (!std::isfinite(request.maxBlockX - request.minBlockX) || !std::isfinite(request.maxBlockZ - request.minBlockZ)) {
    // A NaN or infinite corner ends here too, as it makes the difference non-finite. Finite
    // corners of -1e308 and 1e308 also fail, because their span overflows to infinity.
    return fail("region span (maxBlockX - minBlockX, maxBlockZ - minBlockZ) must be finite");
  }
  // A broken invariant inside compilation or sampling ends the scan the way
  // a failed blocking job ends its command.
  try {
    auto installed = current_stack(service, request.revision);
    if (!installed) return fail(installed.error());
    // The revision's shared compilation, sampled with state of each of the scan's threads.
    auto compiled = installed->compilation->get(service.state().compiler);
    if (!compiled) return fail(compiled.error());
    // Tested before sampling, so a compilation that fails this check costs no grid work.
    if (auto installable = (*compiled)->check_installable(); !installable) return fail(installable.error());
    RegionGrid grid = sample(**compiled);
    // The report reads the grid, so it has to be computed before the grid is moved into the
    // result.
    RegionMetricsResponse report = compute_region_metrics(request, grid);
    return RegionScan{std::move(report), std::move(grid)};
  } catch (const std::exception& failure) {
    return fail(std::string("sampler task join failed: ") + failure.what());
  } catch (...) {
    return fail("sampler task join failed: native sampler panicked");
  }
}

// Scales block corners by a quarter for the sampler: blocks -512 to 512 become -128 to 128. The
// full scan and the biome pass both convert here, so equal requests cover the same extent.
RegionExtent region_of(const RegionMetricsRequest& request) {
  return {request.minBlockX * 0.25, request.minBlockZ * 0.25, request.maxBlockX * 0.25, request.maxBlockZ * 0.25,
          request.gridSize};
}

RegionGrid sample_whole_grid(const CompiledSampler& compiled, const RegionMetricsRequest& request,
                             std::size_t threads) {
  const RegionExtent region = region_of(request);
  // Each factory call makes a new thread sampler, kept alive by the row function that captures it.
  // The region is a local captured by reference, so no row function may outlive this call.
  return sample_region_over_threads(region, threads, [&]() -> RegionRowSampler {
    std::shared_ptr<ThreadSampler> sampler = compiled.new_thread_sampler();
    return [sampler, &region](std::int32_t first_row, std::int32_t end_row, std::span<ColumnSample> out) {
      sampler->sample_region_rows(region, first_row, end_row, out);
    };
  });
}

}  // namespace

// Integer halving with a floor of one: 8 workers give 4 threads, 5 give 2, and 1 or 0 give 1.
std::size_t region_scan_threads_beside_tiles(std::size_t workers) { return std::max<std::size_t>(workers / 2, 1); }

Outcome<RegionScan> scan_region_grid_job(const SamplerService& service, const RegionMetricsRequest& request,
                                         std::size_t threads) {
  return run_scan(service, request,
                  [&](const CompiledSampler& compiled) { return sample_whole_grid(compiled, request, threads); });
}

Outcome<RegionMetricsResponse> scan_region_metrics_job(const SamplerService& service,
                                                       const RegionMetricsRequest& request, std::size_t threads) {
  // Runs the full grid job and moves out the report; the grid is dropped on return.
  auto scanned = scan_region_grid_job(service, request, threads);
  if (!scanned) return fail(scanned.error());
  return std::move(scanned->report);
}

Outcome<RegionMetricsResponse> scan_region_biomes_job(const SamplerService& service,
                                                      const RegionMetricsRequest& request, const RegionGrid& terrain,
                                                      std::size_t threads) {
  auto scanned = run_scan(service, request, [&](const CompiledSampler& compiled) {
    // Each factor is widened before the multiplication. run_scan has already refused sizes below
    // 1, so a size of 32 means 1024 expected cells.
    const std::size_t cells = static_cast<std::size_t>(request.gridSize) * static_cast<std::size_t>(request.gridSize);
    const CompiledPreviewStack* stack = compiled.preview_stack();
    // Only a preview stack's biomes can be sampled apart from its surfaces.
    if (stack == nullptr || terrain.cells.size() != cells) return sample_whole_grid(compiled, request, threads);
    const RegionExtent region = region_of(request);
    return sample_region_over_threads(region, threads, [&]() -> RegionRowSampler {
      auto scratch = std::make_shared<PreviewStackScratch>();
      // The stack and the terrain grid are shared by the row functions, while the scratch comes
      // from the factory call and belongs to one of them.
      return [stack, scratch, &terrain, &region](std::int32_t first_row, std::int32_t end_row,
                                                 std::span<ColumnSample> out) {
        resample_region_biome_rows(*stack, *scratch, terrain, region, first_row, end_row, out);
      };
    });
  });
  if (!scanned) return fail(scanned.error());
  return std::move(scanned->report);
}

}  // namespace vrl::wg
