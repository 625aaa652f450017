#pragma once
// What the service needs of a compiled preview stack: sampling rows of
// tiles and region grids. Each thread compiles its own copy from the stored
// document; compiled copies are never shared between threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/json_io.h"
#include "platform/result.h"
#include "worldgen_core/sampler/column_sample.h"
#include "worldgen_core/sampler/grid_walk.h"
#include "worldgen_core/sampler/preview_tile.h"
#include "worldgen_core/sampler/render_runs.h"

namespace vrl::wg {

// An installed preview stack document: stored once, shared by reference,
// never changed after installation.
using StackDocument = json::SortedJson;
using SharedStackDocument = std::shared_ptr<const StackDocument>;

class CompiledSampler {
 public:
  virtual ~CompiledSampler() = default;
  // Rows [first_row, end_row) of the request's tile grid into `out`, laid
  // out as walk_tile_rows does; the only error is that of `still_wanted`.
  // The shape must have passed check_tile_shape.
  virtual Outcome<> sample_tile_rows(const PreviewTileRequest& request, const TileStillWanted& still_wanted,
                                     std::int64_t first_row, std::int64_t end_row, std::span<ColumnSample> out) = 0;
  // The tile of the request with its halo; the only errors are a bad shape
  // and a stale render run.
  Outcome<TileGrid> sample_tile(const PreviewTileRequest& request, RenderRunMap& runs) {
    const TileStillWanted current_run = [&] { return check_render_run(runs, request); };
    return assemble_tile_grid(
        [&](std::int64_t first_row, std::int64_t end_row, std::span<ColumnSample> out) {
          return sample_tile_rows(request, current_run, first_row, end_row, out);
        },
        request.minX, request.maxX, request.tileSize);
  }
  // A region grid in quarts, every cell at Exact accuracy with its terrain value.
  virtual RegionGrid sample_region(double minX, double minZ, double maxX, double maxZ, std::int32_t n) = 0;
};

// Compiles a stored document for the calling thread, or gives the
// compilation's error text.
using SamplerCompiler = std::function<Result<std::unique_ptr<CompiledSampler>>(const StackDocument&)>;

}  // namespace vrl::wg
