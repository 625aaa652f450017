#pragma once
// A cheap stand-in for compiled preview stacks, read from a tiny document:
//   {"biome": id, "surface": base, "slope": per quart of x, "terrain": value,
//    "compile_error": text, "throw": text, "throw_x": quart x}
// "throw" alone throws its text for every band of rows; with "throw_x" only
// at the columns of that x.
// Cells run through the real tile and region walks, so cell order, halo and
// render-run checks are the service's own.
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "worldgen_core/sampler/column/compiled_sampler.h"
#include "worldgen_core/sampler/column/grid_walk.h"

namespace vrl::wg::testing {

struct SyntheticHooks {
  std::atomic<int> compiles{0};
  // Called before every column with its position; tests block or count here.
  std::function<void(double x, double z)> on_column;
};

class SyntheticSampler final : public ThreadSampler {
 public:
  SyntheticSampler(const StackDocument& document, std::shared_ptr<SyntheticHooks> hooks)
      : biome_(document.value("biome", std::string("minecraft:plains"))),
        surface_(document.value("surface", 64.0)),
        slope_(document.value("slope", 0.0)),
        terrain_(document.value("terrain", 0.5)),
        throw_text_(document.value("throw", std::string())),
        throw_x_(document.contains("throw_x") ? std::optional<double>(document["throw_x"].get<double>())
                                              : std::nullopt),
        hooks_(std::move(hooks)) {}

  Outcome<> sample_tile_rows(const TileExtent& tile, const StillCurrent& still_current, std::int64_t first_row,
                             std::int64_t end_row, std::span<ColumnSample> out) override {
    if (!throw_text_.empty() && !throw_x_) throw std::runtime_error(throw_text_);
    return walk_tile_rows([&](double x, double z) { return column(x, z, tile.computeTerrain); }, tile.minX, tile.minZ,
                          tile.maxX, tile.tileSize, still_current, first_row, end_row, out);
  }

  void sample_region_rows(const RegionExtent& region, std::int32_t first_row, std::int32_t end_row,
                          std::span<ColumnSample> out) override {
    walk_region_rows([&](double x, double z) { return column(x, z, true); }, region, first_row, end_row, out);
  }

 private:
  ColumnSample column(double x, double z, bool compute_terrain) {
    if (hooks_->on_column) hooks_->on_column(x, z);
    if (throw_x_ && x == *throw_x_) throw std::runtime_error(throw_text_);
    const double terrain = compute_terrain ? terrain_ : std::numeric_limits<double>::infinity();
    return {biome_, surface_ + slope_ * x, terrain};
  }

  std::string biome_;
  double surface_;
  double slope_;
  double terrain_;
  std::string throw_text_;
  std::optional<double> throw_x_;
  std::shared_ptr<SyntheticHooks> hooks_;
};

// The compiled form keeps the document; every thread reads it into a
// sampler of its own.
class SyntheticStack final : public CompiledSampler {
 public:
  SyntheticStack(const StackDocument& document, std::shared_ptr<SyntheticHooks> hooks)
      : document_(document), hooks_(std::move(hooks)) {}
  std::unique_ptr<ThreadSampler> new_thread_sampler() const override {
    return std::make_unique<SyntheticSampler>(document_, hooks_);
  }

 private:
  StackDocument document_;
  std::shared_ptr<SyntheticHooks> hooks_;
};

inline SamplerCompiler synthetic_compiler(std::shared_ptr<SyntheticHooks> hooks) {
  return [hooks](const StackDocument& document) -> Result<SharedCompiledSampler> {
    ++hooks->compiles;
    if (document.contains("compile_error")) return fail(document["compile_error"].get<std::string>());
    return SharedCompiledSampler(std::make_shared<const SyntheticStack>(document, hooks));
  };
}

}  // namespace vrl::wg::testing
