#include "app/preview_commands.h"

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

namespace vrl::app {

namespace {

CommandReply json_null() { return CommandReply(json::Json(nullptr)); }

CommandResult set_preview_stack(CommandContext& context) {
  ArgReader args(context.args);
  auto revision = args.required<std::string>("revision");
  auto payload_json = args.required<std::string>("payloadJson");
  auto base_revision = args.optional<std::string>("baseRevision");
  if (args.error()) return fail(*args.error());
  // Blanks are a revision like any other; only the empty text is refused.
  if (revision.empty()) return fail("revision must not be empty");

  const wg::SamplerService& sampler = context.state.sampler;
  auto installed = run_sampler_job(context.app.blocking(), [&]() -> Result<wg::PreviewStackLevel> {
    return wg::apply_preview_stack(sampler, revision, payload_json, base_revision);
  });
  if (!installed) return fail(installed.error());
  // The page paints, clamps and measures with the installed stack's own sea and heights.
  return CommandReply(wg::record_json(*installed));
}

CommandResult set_current_viewport_render_run(CommandContext& context) {
  ArgReader args(context.args);
  auto render_layer = args.required<std::string>("renderLayer");
  auto render_run_id = args.required<std::uint64_t>("renderRunId");
  // The revision the run renders: its lane (the page session) owns the run.
  auto revision = args.optional<std::string>("revision");
  if (args.error()) return fail(*args.error());

  const wg::SamplerService& sampler = context.state.sampler;
  auto recorded = run_sampler_job(context.app.blocking(), [&]() -> Status {
    return wg::set_current_render_run(sampler, render_layer, render_run_id, revision.value_or(std::string()));
  });
  if (!recorded) return fail(recorded.error());
  return json_null();
}

CommandResult sample_preview_tile(CommandContext& context) {
  ArgReader args(context.args);
  wg::PreviewTileRequest request;
  request.revision = args.required<std::string>("revision");
  request.minX = args.required<double>("minX");
  request.minZ = args.required<double>("minZ");
  request.maxX = args.required<double>("maxX");
  request.tileSize = args.required<std::int32_t>("tileSize");
  auto surface_accuracy = args.optional<std::string>("surfaceAccuracy");
  auto compute_terrain = args.optional<bool>("computeTerrain");
  request.renderLayer = args.optional<std::string>("renderLayer");
  request.renderRunId = args.optional<std::uint64_t>("renderRunId");
  if (args.error()) return fail(*args.error());

  // Before a pool thread is taken: a tile size outside 1..1024 or a span
  // that is not positive and finite would only fail (or fill the memory)
  // later, and a coordinate at infinity cannot be sampled.
  if (auto shape = wg::check_tile_shape(request.minX, request.maxX, request.tileSize); !shape) {
    return fail(shape.error());
  }
  if (!std::isfinite(request.minZ)) return fail("tile bounds must be finite");
  request.surfaceAccuracy = wg::parse_surface_accuracy(surface_accuracy.value_or("exact"));
  request.computeTerrain = compute_terrain.value_or(true);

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

CommandResult scan_region_metrics(CommandContext& context) {
  ArgReader args(context.args);
  wg::RegionMetricsRequest request;
  request.revision = args.required<std::string>("revision");
  request.minBlockX = args.required<double>("minBlockX");
  request.minBlockZ = args.required<double>("minBlockZ");
  request.maxBlockX = args.required<double>("maxBlockX");
  request.maxBlockZ = args.required<double>("maxBlockZ");
  request.gridSize = args.required<std::int32_t>("gridSize");
  request.topN = args.required<std::uint64_t>("topN");
  request.seaLevel = args.required<double>("seaLevel");
  request.levelMinY = args.optional<double>("levelMinY");
  request.levelMaxY = args.optional<double>("levelMaxY");
  if (args.error()) return fail(*args.error());

  // The grid size is the scan's own first check; a corner at infinity
  // cannot be sampled, so it is refused before any work.
  for (double bound : {request.minBlockX, request.minBlockZ, request.maxBlockX, request.maxBlockZ}) {
    if (!std::isfinite(bound)) return fail("region bounds must be finite");
  }

  const wg::SamplerService& sampler = context.state.sampler;
  auto report = run_sampler_job(context.app.blocking(), [&]() -> Outcome<json::Json> {
    auto scanned = wg::scan_region_metrics_job(sampler, request);
    if (!scanned) return fail(scanned.error());
    return json::parse(wg::region_metrics_to_json(*scanned));
  });
  if (!report) return fail(report.error());
  return CommandReply(std::move(*report));
}

}  // namespace

void register_preview_commands(CommandTable& table) {
  table.add({"set_preview_stack", Handling::task, set_preview_stack});
  table.add({"set_current_viewport_render_run", Handling::task, set_current_viewport_render_run});
  table.add({"sample_preview_tile", Handling::task, sample_preview_tile});
  table.add({"scan_region_metrics", Handling::task, scan_region_metrics});
}

}  // namespace vrl::app
