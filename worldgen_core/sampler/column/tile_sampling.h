#pragma once
// Column samples of a compiled preview stack: biome, surface height and
// terrain value at quart positions, and the tile and region grids of them.
#include <cstdint>
#include <span>

#include "platform/result.h"
#include "worldgen_core/sampler/column/column_sample.h"
#include "worldgen_core/sampler/column/compiled_preview_stack.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/column/surface_accuracy.h"

namespace vrl::wg {

// x and z in quarts; density functions are read at block x * 4, z * 4.
// `scratch` is the calling thread's.
ColumnSample sample_column(const CompiledPreviewStack& stack, PreviewStackScratch& scratch, double x, double z,
                           SurfaceAccuracy accuracy, bool computeTerrain);

// The tile with its halo; `still_current` is asked before every band of
// columns.
Outcome<TileGrid> sample_tile_grid(const CompiledPreviewStack& stack, PreviewStackScratch& scratch, double minX,
                                   double minZ, double maxX, std::int32_t n, SurfaceAccuracy accuracy,
                                   bool computeTerrain, const StillCurrent& still_current);

// n x n cells at Exact accuracy with terrain values.
RegionGrid sample_region_grid(const CompiledPreviewStack& stack, PreviewStackScratch& scratch, double minX, double minZ,
                              double maxX, double maxZ, std::int32_t n);

// Rows [first_row, end_row) of the grid sample_region_grid gives for
// `stack` when its final density, surface and terrain functions are those
// that sampled `terrain` (a whole grid of `region`): the surfaces and terrain
// values are kept and only the biomes are sampled, at the kept surfaces.
void resample_region_biome_rows(const CompiledPreviewStack& stack, PreviewStackScratch& scratch,
                                const RegionGrid& terrain, const RegionExtent& region, std::int32_t first_row,
                                std::int32_t end_row, std::span<ColumnSample> out);

// The compiler of real preview stack documents for the sampling service. A
// stack too costly to evaluate compiles; its check_installable says so. The
// compiled stack keeps the document's functions and noises for numeric
// changes (its derive).
Result<SharedCompiledSampler> compile_preview_sampler(StackDocument document);

}  // namespace vrl::wg
