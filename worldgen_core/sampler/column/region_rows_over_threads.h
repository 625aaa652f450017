#pragma once
// A region grid sampled by several threads: its rows are handed out in
// bands, and each thread samples the bands it takes with evaluation state of
// its own into their slots of one grid, so the grid is cell for cell the one
// a single thread gives.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "worldgen_core/sampler/column/column_sample.h"
#include "worldgen_core/sampler/column/grid_walk.h"

namespace vrl::wg {

// Rows per band: short enough that a grid of 256 rows keeps eight threads
// busy to its end.
inline constexpr std::int32_t kRegionBandRows = 4;

// One thread's sampling of rows [first_row, end_row) into `out`, n cells a
// row, as walk_region_rows lays them out.
using RegionRowSampler = std::function<void(std::int32_t first_row, std::int32_t end_row, std::span<ColumnSample> out)>;
// Makes the sampler of the thread that calls it, with that thread's state.
using NewRegionRowSampler = std::function<RegionRowSampler()>;

// The grid of `region` (empty for n below 1) sampled on the calling thread and
// up to `threads` - 1 more, as many as the system starts. A band that throws
// stops the bands after it, never those before; once all threads are done,
// the earliest failed band's exception is thrown again here, the one a single
// thread would have met first.
RegionGrid sample_region_over_threads(const RegionExtent& region, std::size_t threads,
                                      const NewRegionRowSampler& new_sampler);

}  // namespace vrl::wg
