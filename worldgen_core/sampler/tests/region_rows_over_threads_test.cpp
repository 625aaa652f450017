#include "worldgen_core/sampler/column/region_rows_over_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace vrl::wg {
namespace {

// A cell that tells where it was sampled.
ColumnSample cell_at(double x, double z) { return {std::to_string(x) + "," + std::to_string(z), 0.0, x * 1000.0 + z}; }

bool same_cells(const RegionGrid& a, const RegionGrid& b) {
  if (a.cells.size() != b.cells.size() || a.stepX != b.stepX || a.stepZ != b.stepZ) return false;
  for (std::size_t k = 0; k < a.cells.size(); ++k) {
    if (a.cells[k].biome != b.cells[k].biome || a.cells[k].terrain != b.cells[k].terrain) return false;
  }
  return true;
}

// A sampler made on one thread and used on that thread only.
NewRegionRowSampler samplers_of(const RegionExtent& region, std::atomic<int>& made, std::atomic<int>& strays) {
  return [&]() -> RegionRowSampler {
    ++made;
    const std::thread::id owner = std::this_thread::get_id();
    return [&region, &strays, owner](std::int32_t first_row, std::int32_t end_row, std::span<ColumnSample> out) {
      if (std::this_thread::get_id() != owner) ++strays;
      walk_region_rows(cell_at, region, first_row, end_row, out);
    };
  };
}

TEST(RegionRowsOverThreads, TheGridOfOneThreadForAnyCount) {
  const struct {
    RegionExtent region;
    std::size_t threads;
    int samplers;  // one a thread, never more than the bands (none for no rows)
  } cases[] = {
      {{-10.0, 5.0, 30.0, 9.0, 1}, 8, 1},    {{0.0, 0.0, 64.0, 16.0, 7}, 1, 1},
      {{0.0, 0.0, 64.0, 16.0, 7}, 0, 1},     {{0.0, 0.0, 64.0, 16.0, 7}, 2, 2},
      {{-3.5, 2.0, 100.0, 200.0, 33}, 3, 3}, {{-3.5, 2.0, 100.0, 200.0, 33}, 8, 8},
      {{-3.5, 2.0, 100.0, 200.0, 9}, 8, 3},  {{0.0, 0.0, 64.0, 16.0, 0}, 4, 0},
  };
  for (const auto& c : cases) {
    const RegionExtent& r = c.region;
    const RegionGrid expected = walk_region_grid(cell_at, r.minX, r.minZ, r.maxX, r.maxZ, r.n);
    std::atomic<int> made{0};
    std::atomic<int> strays{0};
    const RegionGrid grid = sample_region_over_threads(r, c.threads, samplers_of(r, made, strays));
    EXPECT_TRUE(same_cells(grid, expected)) << r.n << " rows, " << c.threads << " threads";
    EXPECT_EQ(made, c.samplers) << r.n << " rows, " << c.threads << " threads";
    EXPECT_EQ(strays, 0);
  }
}

// Rows 5 and 29 fail with texts of their own: whatever the thread count, the
// scan fails with row 5's, as the one-thread walk meets it first.
TEST(RegionRowsOverThreads, TheEarliestFailedRowIsTheFailure) {
  const RegionExtent region{0.0, 0.0, 32.0, 32.0, 32};
  for (std::size_t threads : {1u, 2u, 8u}) {
    const NewRegionRowSampler failing = [&]() -> RegionRowSampler {
      return [&](std::int32_t first_row, std::int32_t end_row, std::span<ColumnSample> out) {
        walk_region_rows(
            [](double x, double z) {
              if (x == 5.0 || x == 29.0) throw std::runtime_error("row " + std::to_string(static_cast<int>(x)));
              return cell_at(x, z);
            },
            region, first_row, end_row, out);
      };
    };
    try {
      sample_region_over_threads(region, threads, failing);
      ADD_FAILURE() << threads << " threads: no failure";
    } catch (const std::runtime_error& failure) {
      EXPECT_EQ(std::string(failure.what()), "row 5") << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace vrl::wg
