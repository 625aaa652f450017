/*
 * Samples biome, surface height and terrain density for map columns, singly, by tile or by region.
 * compile_preview_sampler wraps a compiled stack in a PreviewStackSampler, whose thread samplers
 * read that one stack and each own a PreviewStackScratch. The row and grid functions walk cells
 * and call sample_column, which finds the surface first and then reads biome and terrain at
 * heights derived from it; resample_region_biome_rows reuses surfaces found before. Sampling
 * writes to the scratch without a lock, so two threads must not share one.
 */
#include "worldgen_core/sampler/column/tile_sampling.h"

#include <cmath>
#include <limits>

#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/density/density_bounds.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/random/java_math.h"
#include "worldgen_core/sampler/column/column_heights.h"
#include "worldgen_core/sampler/column/stack_derivation.h"
#include "worldgen_core/sampler/column/surface_search.h"

namespace vrl::wg {
namespace {

// Has to equal what search_surface returns when it finds nothing, because sample_column compares
// the surface with it to decide whether the deferred estimate is needed.
constexpr double kNotComputed = std::numeric_limits<double>::infinity();

// Holds the stack by reference, so the PreviewStackSampler that made it must outlive it.
class PreviewStackThreadSampler final : public ThreadSampler {
 public:
  explicit PreviewStackThreadSampler(const CompiledPreviewStack& stack) : stack_(stack) {}

  Outcome<> sample_tile_rows(const TileExtent& tile, const StillCurrent& still_current, std::int64_t first_row,
                             std::int64_t end_row, std::span<ColumnSample> out) override {
    return walk_tile_rows(
        [&](double x, double z) {
          return sample_column(stack_, scratch_, x, z, tile.surfaceAccuracy, tile.computeTerrain);
        },
        tile.minX, tile.minZ, tile.maxX, tile.tileSize, still_current, first_row, end_row, out);
  }

  void sample_region_rows(const RegionExtent& region, std::int32_t first_row, std::int32_t end_row,
                          std::span<ColumnSample> out) override {
    walk_region_rows(
        [&](double x, double z) { return sample_column(stack_, scratch_, x, z, SurfaceAccuracy::Exact, true); }, region,
        first_row, end_row, out);
  }

  // Also drops the search hint carried from column to column. That costs the next column more
  // questions but changes no surface.
  void release_caches() override { scratch_ = PreviewStackScratch(); }

 private:
  const CompiledPreviewStack& stack_;
  PreviewStackScratch scratch_;
};

// Immutable once built: derive makes a new sampler and leaves this one as it is, so threads may go
// on sampling it meanwhile.
class PreviewStackSampler final : public CompiledSampler {
 public:
  PreviewStackSampler(CompiledPreviewStack stack, Status installable)
      : stack_(std::move(stack)), installable_(std::move(installable)) {}

  std::unique_ptr<ThreadSampler> new_thread_sampler() const override {
    return std::make_unique<PreviewStackThreadSampler>(stack_);
  }
  Status check_installable() const override { return installable_; }
  const CompiledPreviewStack* preview_stack() const override { return &stack_; }
  std::optional<SharedCompiledSampler> derive(const StackDocument& delta,
                                              std::span<const StackNumericChange> changes) const override {
    auto derived = derive_preview_stack(stack_, delta, changes);
    if (!derived) return std::nullopt;
    // Checked before the stack is moved from in the next statement. A failed check does not stop
    // the derivation; the status is kept for check_installable.
    Status installable = check_evaluation_cost(*derived);
    return SharedCompiledSampler(
        std::make_shared<const PreviewStackSampler>(std::move(*derived), std::move(installable)));
  }

 private:
  const CompiledPreviewStack stack_;
  const Status installable_;
};

// Used for fresh and for kept surfaces alike, so that resampled biomes are read at the same
// heights sample_column would use.
ColumnHeights heights_of(const CompiledPreviewStack& stack, double surface) {
  return column_heights(surface, {stack.y, stack.project_down, stack.surface_biomes, stack.cave_view, stack.levelMaxY});
}

// x and z are already quarts and go in unscaled; the height alone is converted. A biome height of
// 63 gives quart 15 and -5 gives -2, where a division would give -1.
std::string_view biome_at(const CompiledPreviewStack& stack, PreviewStackScratch& scratch, double x, double z,
                          const ColumnHeights& heights) {
  // Arithmetic shift: negative heights go to the lower quart.
  const std::int32_t quart_y = wrap_to_int32(heights.biome) >> 2;
  return sample_biome_source(*stack.biome_source, x, static_cast<double>(quart_y), z, stack.climate,
                             stack.context.program, scratch.density, scratch.climate_search, heights.surface_biome);
}

// The surface function, which every accuracy reads; without one, the
// estimate that only Estimate reads.
std::optional<DensityNodeId> estimate_function_for(const CompiledPreviewStack& stack, SurfaceAccuracy accuracy) {
  if (stack.surface_function) return stack.surface_function;
  if (accuracy == SurfaceAccuracy::Estimate) return stack.estimate_surface_function;
  return std::nullopt;
}

}  // namespace

ColumnSample sample_column(const CompiledPreviewStack& stack, PreviewStackScratch& scratch, double x, double z,
                           SurfaceAccuracy accuracy, bool computeTerrain) {
  const DensityProgram& program = stack.context.program;
  DensityScratch& density = scratch.density;
  // Density functions take blocks, the biome source quarts: x = 10 is block 40 here, while
  // biome_at still gets 10.
  const double bx = 4.0 * x;
  const double bz = 4.0 * z;
  const std::optional<DensityNodeId> estimate_function = estimate_function_for(stack, accuracy);
  // Exact reads the surface function only where no block is solid; a pure
  // one left unevaluated until then changes no later value.
  const bool estimate_deferred = accuracy == SurfaceAccuracy::Exact && estimate_function &&
                                 canonical_node(program, *estimate_function) < program.pure_in_chunk.size() &&
                                 program.pure_in_chunk[canonical_node(program, *estimate_function)];
  const auto compute_estimate = [&] {
    return estimate_function ? density_compute(program, density, *estimate_function, bx, stack.y, bz) : kNotComputed;
  };
  // While deferred, the estimate is infinite, which search_surface treats as having none.
  const double estimate = estimate_deferred ? kNotComputed : compute_estimate();

  const DensityNodeId final_density = stack.context.router_node(RouterSlot::final_density);
  auto solid = [&](double h) {
    if (scratch.surface_probes) ++*scratch.surface_probes;
    return density_positive(program, density, final_density, bx, h, bz);
  };
  // Runs of heights whose final density is provably never positive hold no
  // surface: the search skips them. A search of the whole level, which asks
  // about every block, gains from the tight bounds; they are tight over
  // short spans only.
  const NoiseBounds noise_bounds =
      accuracy == SurfaceAccuracy::Exact || !std::isfinite(estimate) ? NoiseBounds::tight : NoiseBounds::loose;
  // Must answer false only when no height from lo to hi is solid, or the search would skip the
  // real surface. A Local search with a finite estimate never asks it.
  auto may_be_solid = [&](double lo, double hi) {
    return column_may_be_positive(program, density, final_density, bx, bz, lo, hi, noise_bounds);
  };
  // Both ends are searched: min_y -64 and height 384 without level bounds give -64 to 319.
  const LevelRange range = level_range(stack.levelMinY, stack.levelMaxY, stack.min_y, stack.height);
  double surface = search_surface(solid, may_be_solid, estimate, accuracy, range, &scratch.search_hint, true);
  // An infinite surface means no block was solid, the one case where Exact needs the estimate. A
  // value that is not finite leaves the surface infinite, just as search_surface would have with
  // the estimate given up front.
  if (estimate_deferred && surface == kNotComputed) {
    const double deferred = compute_estimate();
    if (std::isfinite(deferred)) surface = deferred;
  }

  const ColumnHeights heights = heights_of(stack, surface);
  ColumnSample sample;
  sample.biome = biome_at(stack, scratch, x, z, heights);
  sample.surface = surface;
  // A cave view shows where the world is open at its Y: that is the final
  // density, caves included, not the terrain function (often a cave-less
  // shape such as sloped_cheese, or none at all in a profile's stack).
  const bool cave_view = stack.cave_view != CaveViewMode::Off;
  const std::optional<DensityNodeId> terrain_node = cave_view ? final_density : stack.terrain_function;
  // Infinity stands both for terrain that was not asked for and for a stack without a terrain
  // function.
  sample.terrain = computeTerrain && terrain_node
                       ? density_compute(program, density, *terrain_node, bx, heights.terrain, bz)
                       : kNotComputed;
  return sample;
}

Outcome<TileGrid> sample_tile_grid(const CompiledPreviewStack& stack, PreviewStackScratch& scratch, double minX,
                                   double minZ, double maxX, std::int32_t n, SurfaceAccuracy accuracy,
                                   bool computeTerrain, const StillCurrent& still_current) {
  return walk_tile_grid(
      [&](double x, double z) { return sample_column(stack, scratch, x, z, accuracy, computeTerrain); }, minX, minZ,
      maxX, n, still_current);
}

RegionGrid sample_region_grid(const CompiledPreviewStack& stack, PreviewStackScratch& scratch, double minX, double minZ,
                              double maxX, double maxZ, std::int32_t n) {
  return walk_region_grid(
      [&](double x, double z) { return sample_column(stack, scratch, x, z, SurfaceAccuracy::Exact, true); }, minX, minZ,
      maxX, maxZ, n);
}

// `terrain` must be a grid of this same region and n. Its surface and terrain values are copied
// unchanged and only biomes are computed, so the result fits a stack whose densities equal those
// the grid was sampled with.
void resample_region_biome_rows(const CompiledPreviewStack& stack, PreviewStackScratch& scratch,
                                const RegionGrid& terrain, const RegionExtent& region, std::int32_t first_row,
                                std::int32_t end_row, std::span<ColumnSample> out) {
  // The walk visits the rows' cells in the order the grid stores them.
  std::size_t next = static_cast<std::size_t>(first_row) * static_cast<std::size_t>(region.n);
  walk_region_rows(
      [&](double x, double z) {
        const ColumnSample& kept = terrain.cells[next++];
        return ColumnSample{std::string(biome_at(stack, scratch, x, z, heights_of(stack, kept.surface))), kept.surface,
                            kept.terrain};
      },
      region, first_row, end_row, out);
}

// The order matters: the payload is read while the document is whole, then keep_definitions_json
// moves the definitions out of it, and the cost is checked before the stack is moved into the
// sampler. Too high a cost does not fail the compile: the sampler still works and reports it
// through check_installable.
Result<SharedCompiledSampler> compile_preview_sampler(StackDocument document) {
  auto stack = read_preview_stack_payload(document);
  if (!stack) return fail(stack.error());
  keep_definitions_json(*stack, document);
  Status installable = check_evaluation_cost(*stack);
  return SharedCompiledSampler(std::make_shared<const PreviewStackSampler>(std::move(*stack), std::move(installable)));
}

}  // namespace vrl::wg
