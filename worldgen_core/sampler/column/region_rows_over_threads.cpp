#include "worldgen_core/sampler/column/region_rows_over_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace vrl::wg {
namespace {

class RegionBands {
 public:
  RegionBands(const RegionExtent& region, std::span<ColumnSample> cells)
      : region_(region),
        cells_(cells),
        bands_((region.n + kRegionBandRows - 1) / kRegionBandRows),
        first_failed_(bands_),
        failures_(static_cast<std::size_t>(bands_)) {}

  std::int32_t bands() const { return bands_; }

  // Samples bands until none are left; a band after a failed one is skipped.
  void sample(const RegionRowSampler& sample_rows) {
    for (std::int32_t band = next_band_++; band < bands_; band = next_band_++) {
      if (band > first_failed_.load()) continue;
      const std::int32_t first_row = band * kRegionBandRows;
      const std::int32_t end_row = std::min(first_row + kRegionBandRows, region_.n);
      const auto n = static_cast<std::size_t>(region_.n);
      try {
        sample_rows(
            first_row, end_row,
            cells_.subspan(static_cast<std::size_t>(first_row) * n, static_cast<std::size_t>(end_row - first_row) * n));
      } catch (...) {
        failures_[static_cast<std::size_t>(band)] = std::current_exception();
        std::int32_t earliest = first_failed_.load();
        while (band < earliest && !first_failed_.compare_exchange_weak(earliest, band)) {
        }
      }
    }
  }

  // Once every thread is done: throws the earliest failure, if any.
  void rethrow_earliest_failure() const {
    const std::int32_t failed = first_failed_.load();
    if (failed < bands_) std::rethrow_exception(failures_[static_cast<std::size_t>(failed)]);
  }

 private:
  const RegionExtent region_;
  const std::span<ColumnSample> cells_;
  const std::int32_t bands_;
  std::atomic<std::int32_t> next_band_{0};
  std::atomic<std::int32_t> first_failed_;
  // A band's slot is written only by the thread that sampled it.
  std::vector<std::exception_ptr> failures_;
};

}  // namespace

RegionGrid sample_region_over_threads(const RegionExtent& region, std::size_t threads,
                                      const NewRegionRowSampler& new_sampler) {
  RegionGrid grid;
  if (region.n < 1) return grid;
  grid.stepX = region.stepX();
  grid.stepZ = region.stepZ();
  grid.cells.resize(static_cast<std::size_t>(region.n) * static_cast<std::size_t>(region.n));
  RegionBands bands(region, grid.cells);
  // This thread's state is made first: a failure to make it ends the scan before any work.
  const RegionRowSampler own = new_sampler();
  {
    const std::size_t helpers =
        std::min(std::max<std::size_t>(threads, 1), static_cast<std::size_t>(bands.bands())) - 1;
    std::vector<std::jthread> started;
    started.reserve(helpers);
    for (std::size_t k = 0; k < helpers; ++k) {
      try {
        started.emplace_back([&] {
          // A helper that cannot make its state leaves its share to the others.
          RegionRowSampler sampler;
          try {
            sampler = new_sampler();
          } catch (...) {
            return;
          }
          bands.sample(sampler);
        });
      } catch (const std::system_error&) {
        break;  // the threads already started and this one share the rows
      }
    }
    bands.sample(own);
  }  // joins the helpers
  bands.rethrow_earliest_failure();
  return grid;
}

}  // namespace vrl::wg
