#pragma once
// What the service needs of a compiled preview stack: sampling rows of
// tiles and region grids. A stack is compiled once per installed revision
// and shared read-only by every worker and region scan; each thread samples
// it through a ThreadSampler of its own, which holds that thread's caches.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/sampler/column/column_sample.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/column/tile_extent.h"

namespace vrl::wg {

// An installed preview stack document: stored once, shared by reference,
// never changed after installation.
using StackDocument = json::SortedJson;
using SharedStackDocument = std::shared_ptr<const StackDocument>;

struct CompiledPreviewStack;
struct StackNumericChange;

// One thread's sampling of a shared compiled stack: the compiled stack is
// only read, the caches and memos are this object's.
class ThreadSampler {
 public:
  virtual ~ThreadSampler() = default;
  // Rows [first_row, end_row) of the tile's grid into `out`, laid out as
  // walk_tile_rows does; the only error is that of `still_current`.
  // The shape must have passed check_tile_shape.
  virtual Outcome<> sample_tile_rows(const TileExtent& tile, const StillCurrent& still_current, std::int64_t first_row,
                                     std::int64_t end_row, std::span<ColumnSample> out) = 0;
  // Rows [first_row, end_row) of a region grid into `out`, laid out as
  // walk_region_rows does; every cell at Exact accuracy with its terrain value.
  virtual void sample_region_rows(const RegionExtent& region, std::int32_t first_row, std::int32_t end_row,
                                  std::span<ColumnSample> out) = 0;
  // Lets go of the caches' memory while this state is not in use; they
  // fill again when it is. Values do not change.
  virtual void release_caches() {}
};

// A compiled stack: immutable once built, so any number of threads sample
// it at once, each through its own ThreadSampler. The compiled stack must
// outlive the thread samplers made from it.
class CompiledSampler {
 public:
  virtual ~CompiledSampler() = default;
  // Fresh evaluation state for one thread.
  virtual std::unique_ptr<ThreadSampler> new_thread_sampler() const = 0;
  // Whether the stack may be installed at all: a stack too costly to
  // evaluate is refused at installation with this failure's text.
  virtual Status check_installable() const { return {}; }
  // The compiled preview stack behind this sampler, for callers that read it
  // at single points; none for samplers of other kinds.
  virtual const CompiledPreviewStack* preview_stack() const { return nullptr; }
  // The stack of this one's document with `delta`'s members set whole and
  // `changes` made (stack_changes.h), made from this compiled form; none
  // when it cannot take them, and the caller compiles the changed document.
  virtual std::optional<std::shared_ptr<const CompiledSampler>> derive(
      const StackDocument& /*delta*/, std::span<const StackNumericChange> /*changes*/) const {
    return std::nullopt;
  }
};

using SharedCompiledSampler = std::shared_ptr<const CompiledSampler>;

// Compiles a stored document, which it may take apart, or gives the
// compilation's error text. What a broken invariant throws passes to the
// caller.
using SamplerCompiler = std::function<Result<SharedCompiledSampler>(StackDocument)>;

}  // namespace vrl::wg
