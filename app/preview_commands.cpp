// The four commands through which the page drives the preview sampling
// service: set_preview_stack, set_current_viewport_render_run,
// sample_preview_tile (raw tile bytes) and scan_region_metrics (a report).
// Each makes the checks that need no service, then waits for one blocking job
// that does the service work.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "app/sampler_job.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/output/native_tile_response.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/column/surface_accuracy.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "contract/command_contract.h"
#include "contract/preview_stack_level_record_json.h"

namespace vrl::app {

namespace {

CommandReply json_null() { return CommandReply(json::Json(nullptr)); }

}  // namespace

namespace commands {

CommandResult set_preview_stack(CommandContext& context, SetPreviewStackArgs args) {
  // Blanks are a revision like any other; only the empty text is refused.
  if (args.revision.empty()) return fail("revision must not be empty");

  const wg::SamplerService& sampler = context.state.sampler;
  auto installed = run_sampler_job(context.app.blocking(), [&]() -> Result<wg::PreviewStackLevel> {
    const std::vector<wg::StackNumericChange> changes = args.changes.value_or(std::vector<wg::StackNumericChange>{});
    return wg::apply_preview_stack(sampler, args.revision, args.payload_json, args.base_revision, changes);
  });
  if (!installed) return fail(installed.error());
  // The page paints, clamps and measures with the installed stack's own sea and heights.
  return CommandReply(wg::record_json(*installed));
}

CommandResult set_current_viewport_render_run(CommandContext& context, SetCurrentViewportRenderRunArgs args) {
  const wg::SamplerService& sampler = context.state.sampler;
  auto recorded = run_sampler_job(context.app.blocking(), [&]() -> Status {
    // The revision the run renders: its lane (the page session) owns the run.
    return wg::set_current_render_run(sampler, args.render_layer, args.render_run_id,
                                      args.revision.value_or(std::string()));
  });
  if (!recorded) return fail(recorded.error());
  return json_null();
}

CommandResult sample_preview_tile(CommandContext& context, SamplePreviewTileArgs args) {
  wg::PreviewTileRequest request;
  request.revision = std::move(args.revision);
  request.minX = args.min_x;
  request.minZ = args.min_z;
  request.maxX = args.max_x;
  request.tileSize = args.tile_size;
  request.renderLayer = std::move(args.render_layer);
  request.renderRunId = args.render_run_id;

  // Before a pool thread is taken: a tile size outside 1..1024 or a span
  // that is not positive and finite would only fail (or fill the memory)
  // later, and a coordinate at infinity cannot be sampled.
  if (auto shape = wg::check_tile_shape(request.minX, request.maxX, request.tileSize); !shape) {
    return fail(shape.error());
  }
  if (!std::isfinite(request.minZ)) return fail("tile bounds must be finite");
  request.surfaceAccuracy = wg::parse_surface_accuracy(args.surface_accuracy.value_or("exact"));
  request.computeTerrain = args.compute_terrain.value_or(true);

  const wg::SamplerService& sampler = context.state.sampler;
  // The request thread is the tile's blocking job: it hands the tile to a
  // worker and waits for the answer.
  auto encoded = run_sampler_job_here([&]() -> Outcome<wg::NativeTileResponse> {
    auto tile = wg::request_preview_tile(sampler, std::move(request));
    if (!tile) return fail(tile.error());
    // Encoded here, on the request thread, so the worker is free for the next tile.
    return wg::build_tile_response(*tile);
  });
  if (!encoded) return fail(encoded.error());
  return CommandReply(std::move(*encoded));
}

CommandResult scan_region_metrics(CommandContext& context, ScanRegionMetricsArgs args) {
  wg::RegionMetricsRequest request;
  request.revision = std::move(args.revision);
  request.minBlockX = args.min_block_x;
  request.minBlockZ = args.min_block_z;
  request.maxBlockX = args.max_block_x;
  request.maxBlockZ = args.max_block_z;
  request.gridSize = args.grid_size;
  request.topN = args.top_n;
  request.seaLevel = args.sea_level;
  request.levelMinY = args.level_min_y;
  request.levelMaxY = args.level_max_y;

  // The grid size is the scan's own first check; a corner at infinity
  // cannot be sampled, so it is refused before any work.
  for (double bound : {request.minBlockX, request.minBlockZ, request.maxBlockX, request.maxBlockZ}) {
    if (!std::isfinite(bound)) return fail("region bounds must be finite");
  }

  const wg::SamplerService& sampler = context.state.sampler;
  auto report = run_sampler_job(context.app.blocking(), [&]() -> Outcome<json::Json> {
    // Half the workers at most: the map goes on drawing beside the scan.
    const std::size_t threads = wg::region_scan_threads_beside_tiles(sampler.state().workers);
    auto scanned = wg::scan_region_metrics_job(sampler, request, threads);
    if (!scanned) return fail(scanned.error());
    return json::parse(wg::region_metrics_to_json(*scanned));
  });
  if (!report) return fail(report.error());
  return CommandReply(std::move(*report));
}

}  // namespace commands

}  // namespace vrl::app
