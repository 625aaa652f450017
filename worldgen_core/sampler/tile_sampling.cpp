/*
 * Samples a compiled preview stack one column at a time and hands that sampling to the service's
 * worker threads. compile_preview_sampler turns a document into a sampler that owns its stack; the
 * tile and region methods walk their grid and call sample_column at its points. A column is worked
 * out in order: estimate, surface search, heights derived from the surface, then biome and terrain
 * at those heights. Sampling writes its probe count and search hint into the stack, so the stack
 * is passed as a mutable reference.
 */
#include "worldgen_core/sampler/tile_sampling.h"

#include <limits>

#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/density/density_bounds.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/random/java_math.h"
#include "worldgen_core/sampler/column_heights.h"
#include "worldgen_core/sampler/grid_walk.h"
#include "worldgen_core/sampler/sampler_service.h"
#include "worldgen_core/sampler/surface_search.h"

namespace vrl::wg {
namespace {

// Infinity cannot be mistaken for a finite density, so readers can test with isfinite.
constexpr double kNotComputed = std::numeric_limits<double>::infinity();

class PreviewStackSampler final : public CompiledSampler {
 public:
  explicit PreviewStackSampler(CompiledPreviewStack stack) : stack_(std::move(stack)) {}

  // Handles the rows from first_row up to end_row, so a tile can be sampled in bands; the accuracy
  // and the terrain switch come from the request.
  Outcome<> sample_tile_rows(const PreviewTileRequest& request, const TileStillWanted& still_wanted,
                             std::int64_t first_row, std::int64_t end_row, std::span<ColumnSample> out) override {
    return walk_tile_rows(
        [&](double x, double z) {
          return sample_column(stack_, x, z, request.surfaceAccuracy, request.computeTerrain);
        },
        request.minX, request.minZ, request.maxX, request.tileSize, still_wanted, first_row, end_row, out);
  }

  RegionGrid sample_region(double minX, double minZ, double maxX, double maxZ, std::int32_t n) override {
    return sample_region_grid(stack_, minX, minZ, maxX, maxZ, n);
  }

 private:
  CompiledPreviewStack stack_;
};

}  // namespace

// x and z are in quarts, four blocks each: x = 10 is block 40. Density functions get the block
// position, the biome source the quart position.
ColumnSample sample_column(CompiledPreviewStack& stack, double x, double z, SurfaceAccuracy accuracy,
                           bool computeTerrain) {
  DensityProgram& program = stack.context.program;
  const double bx = 4.0 * x;
  const double bz = 4.0 * z;
  const double estimate =
      stack.surface_function ? density_compute(program, *stack.surface_function, bx, stack.y, bz) : kNotComputed;

  const DensityNodeId final_density = stack.context.router_node(RouterSlot::final_density);
  auto solid = [&](double h) {
    // Counts point evaluations; runs ruled out by may_be_solid do not add to it.
    ++stack.surface_probes;
    return density_positive(program, final_density, bx, h, bz);
  };
  // Runs of heights whose final density is provably never positive hold no
  // surface: the search skips them.
  auto may_be_solid = [&](double lo, double hi) {
    return column_may_be_positive(program, final_density, bx, bz, lo, hi);
  };
  const LevelRange range = level_range(stack.levelMinY, stack.levelMaxY, stack.min_y, stack.height);
  // The hint is kept in the stack, so it carries over from one column to the next.
  const double surface = search_surface(solid, may_be_solid, estimate, accuracy, range, &stack.search_hint);

  const ColumnHeights heights = column_heights(
      surface, {stack.y, stack.project_down, stack.surface_biomes, stack.cave_view, stack.levelMaxY});
  // Arithmetic shift: negative heights go to the lower quart.
  const std::int32_t quart_y = wrap_to_int32(heights.biome) >> 2;
  ColumnSample sample;
  // 64 >> 2 is 16 and -1 >> 2 is -1, where -1 / 4 would give 0, the quart above.
  sample.biome = sample_biome_source(stack.biome_source, x, static_cast<double>(quart_y), z, stack.climate, program,
                                     heights.surface_biome);
  sample.surface = surface;
  // A cave view shows where the world is open at its Y: that is the final
  // density, caves included, not the terrain function (often a cave-less
  // shape such as sloped_cheese).
  const bool cave_view = stack.cave_view != CaveViewMode::Off;
  std::optional<DensityNodeId> terrain_node = stack.terrain_function;
  // The switch needs a terrain function to be named; without one, terrain stays uncomputed even in
  // a cave view.
  if (cave_view && terrain_node) terrain_node = final_density;
  sample.terrain = computeTerrain && terrain_node ? density_compute(program, *terrain_node, bx, heights.terrain, bz)
                                                  : kNotComputed;
  return sample;
}

Outcome<TileGrid> sample_tile_grid(CompiledPreviewStack& stack, double minX, double minZ, double maxX, std::int32_t n,
                                   SurfaceAccuracy accuracy, bool computeTerrain, RenderRunMap& current_render_runs,
                                   const PreviewTileRequest& request) {
  return walk_tile_grid([&](double x, double z) { return sample_column(stack, x, z, accuracy, computeTerrain); },
                        minX, minZ, maxX, n, current_render_runs, request);
}

// Regions are measured at Exact with terrain on, whatever accuracy tiles use.
RegionGrid sample_region_grid(CompiledPreviewStack& stack, double minX, double minZ, double maxX, double maxZ,
                              std::int32_t n) {
  return walk_region_grid([&](double x, double z) { return sample_column(stack, x, z, SurfaceAccuracy::Exact, true); },
                          minX, minZ, maxX, maxZ, n);
}

Result<std::unique_ptr<CompiledSampler>> compile_preview_sampler(const StackDocument& document) {
  auto stack = read_preview_stack_payload(document);
  if (!stack) return fail(stack.error());
  // The cost is checked before the stack is moved into the sampler, so a stack that fails the
  // check gives an error and no sampler.
  if (auto cost = check_evaluation_cost(*stack); !cost) return fail(cost.error());
  return std::unique_ptr<CompiledSampler>(std::make_unique<PreviewStackSampler>(std::move(*stack)));
}

Result<SamplerService> spawn_sampler_threads(std::size_t count) {
  return spawn_sampler_threads(count, compile_preview_sampler);
}

Result<SamplerService> spawn_sampler_threads(std::size_t count, std::int32_t max_tile_size) {
  return spawn_sampler_threads(count, compile_preview_sampler, max_tile_size);
}

}  // namespace vrl::wg
