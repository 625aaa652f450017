#pragma once
// One thread's evaluation state for a compiled density program: the noise
// chunk's cache cells, the interpolation corners and the memos the program's
// analysis assigned. The program itself stays read-only, so any number of
// threads evaluate one program, each with a scratch of its own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "worldgen_core/density/corner_memo.h"
#include "worldgen_core/density/density_program.h"
#include "worldgen_core/noise/noise_corner_memo.h"

namespace vrl::wg {

// Four quart columns, chosen by the low bits of the quart coordinates, when
// the argument is pure; otherwise only the first is used.
struct FlatCacheCell {
  struct Column {
    bool valid = false;
    std::int32_t quart_x = 0, quart_z = 0;
    double value = 0.0;
  };
  std::array<Column, 4> columns;
};
// The last position at which a shared pure node was evaluated, compared bit
// for bit.
struct PositionMemo {
  std::uint64_t x = 0, y = 0, z = 0;
  double value = 0.0;
  bool valid = false;
};
// The values of a y-independent node in the last four columns (x, z),
// compared bit for bit; replaced in turn.
struct ColumnMemo {
  struct Entry {
    std::uint64_t x = 0, z = 0;
    double value = 0.0;
    bool valid = false;
  };
  std::array<Entry, 4> entries;
  std::uint8_t next = 0;
};
struct Cache2dCell {
  bool valid = false;
  double x = 0.0, z = 0.0;
  double value = 0.0;
};
struct CacheOnceCell {
  bool valid = false;
  double x = 0.0, y = 0.0, z = 0.0;
  double value = 0.0;
};

// The last bounds the column bounds worked out for a node that several
// parents name, within one query: a graph that names a node twice (or a
// chain of such nodes) bounds it once, not once per path.
struct SharedBoundMemo {
  struct Entry {
    std::uint64_t query = 0;             // 0: never filled
    std::array<std::uint64_t, 4> key{};  // x, z, lowest and highest y, bit for bit
    double lo = 0.0, hi = 0.0;
  };
  Entry interval;  // the whole interval
  Entry upper;     // an upper bound alone; lo holds 1 when only its sign was asked
};

class DensityScratch {
 public:
  // Sized for `program` as it stands now, or again when it has grown (more
  // nodes compiled into it; the caches are kept, the memos, whose places the
  // analysis may have moved, start empty) or is another program (all start
  // empty). A program moved elsewhere is still the same program. Every
  // evaluation entry point calls it; it costs two comparisons when nothing
  // changed.
  void fit(const DensityProgram& program) {
    if (fitted_ == program.identity && fitted_nodes_ == program.analysed_node_count) [[likely]]
      return;
    refit(program);
  }

  std::vector<FlatCacheCell> flat_cells;
  std::vector<Cache2dCell> cells_2d;
  std::vector<CacheOnceCell> cells_once;
  std::vector<CornerMemo> corner_memos;
  // Beside corner_memos, same slots; filled by the column bounds.
  std::vector<CornerBoundMemo> corner_bound_memos;
  std::vector<PositionMemo> position_memos;
  std::vector<ColumnMemo> column_memos;
  std::vector<SharedBoundMemo> shared_bound_memos;
  // The value slots of the program's single-point form, and per slot the
  // evaluation that last filled it through its block.
  std::vector<double> point_values;
  std::vector<std::uint32_t> point_stamps;
  // Per node, the corner hashes of its noise's last sample in a run of
  // neighbouring positions (density_compute_each).
  std::vector<NoiseCornerMemo> noise_corner_memos;
  // A new number for each single-point evaluation (never 0).
  std::uint32_t next_point_epoch() {
    if (++point_epoch_ == 0) [[unlikely]] {
      std::fill(point_stamps.begin(), point_stamps.end(), 0u);
      point_epoch_ = 1;
    }
    return point_epoch_;
  }
  // The value slots of the program's noise-chunk form.
  std::vector<double> chunk_values;
  // Numbers the column-bound queries, so that a shared bound memo serves
  // only within the query that filled it.
  std::uint64_t bound_query = 0;

 private:
  void refit(const DensityProgram& program) {
    if (fitted_ != program.identity) {
      // Another program: no cached value may carry over.
      flat_cells.clear();
      cells_2d.clear();
      cells_once.clear();
      corner_memos.clear();
      corner_bound_memos.clear();
    }
    flat_cells.resize(program.flat_cache_count);
    cells_2d.resize(program.cache_2d_count);
    cells_once.resize(program.cache_once_count);
    corner_memos.resize(program.interpolated_count);
    corner_bound_memos.resize(program.interpolated_count);
    position_memos.assign(program.position_memo_count, {});
    column_memos.assign(program.column_memo_count, {});
    shared_bound_memos.assign(program.shared_bound_count, {});
    point_values = program.point_plan.initial_values;
    point_stamps.assign(point_values.size(), 0u);
    chunk_values = program.chunk_plan.initial_values;
    noise_corner_memos.assign(point_values.size(), {});
    fitted_ = program.identity;
    fitted_nodes_ = program.analysed_node_count;
  }

  std::uint32_t point_epoch_ = 0;
  std::uint64_t fitted_ = 0;  // the program's identity
  std::size_t fitted_nodes_ = 0;
};

}  // namespace vrl::wg
