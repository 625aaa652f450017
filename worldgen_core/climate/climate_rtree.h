#pragma once
// The search tree that finds the biome entry whose climate region lies
// nearest to a target. Built like the game's: regions quantised to 10^-4,
// integer squared distances, six children per node.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/climate/climate_compact_distance.h"
#include "worldgen_core/climate/climate_narrow_distance.h"
#include "worldgen_core/climate/climate_point.h"

namespace vrl::wg {

struct ClimateEntry {
  ClimateParameterPoint parameters;
  std::string biome;
};

// Per dimension [min, max] in the game's fixed point.
struct ClimateBox {
  std::int64_t min[kClimateDimensions];
  std::int64_t max[kClimateDimensions];
};

// The warm start of one thread's searches in one tree: the leaf found
// last. Trees are shared read-only; each thread keeps its own hint.
struct ClimateSearchHint {
  std::int32_t last_leaf = -1;
};

class RTree {
 public:
  // Entries in the biome source's order; the order decides the tree's
  // shape and so which of two equally near regions wins.
  static Result<RTree> build(std::span<const ClimateEntry> entries);

  // The nearest entry's biome. Starts from the previous search's result
  // kept in `hint` (the warm start), so a tie goes to the leaf found before.
  const std::string& search(const TargetPoint& target, ClimateSearchHint& hint) const;
  const std::string& search(const QuantizedTarget& target, ClimateSearchHint& hint) const;
  // The index of the nearest entry in the build list.
  std::size_t search_entry(const QuantizedTarget& target, ClimateSearchHint& hint) const;

  // The entries in the order the search meets its leaves. Of equally near
  // entries the earliest wins, unless the warm start holds one of them.
  std::vector<std::size_t> entries_in_tree_order() const;

  std::size_t entry_count() const { return entry_biome_.size(); }
  const std::string& entry_biome(std::size_t entry) const { return biome_ids_[entry_biome_[entry]]; }

 private:
  struct Node {
    std::int32_t first_child = 0;  // index into nodes_
    std::int32_t child_count = 0;  // 0 for a leaf
    std::int32_t entry = -1;       // leaves only
  };

  // The search on the narrow boxes; -1 when no leaf lies below the bound
  // where they are exact.
  std::int32_t search_narrow(std::int32_t last, __m128i target) const;
  // The search on exact distances, for any target.
  std::int32_t search_exact(std::int32_t last, const QuantizedTarget& point) const;
  template <typename Distance>
  std::int32_t search_from_last(std::int32_t last, const Distance& distance) const;
  struct Found {
    std::int32_t node;
    std::int64_t distance;
  };
  template <typename Distance>
  Found search_node(std::int32_t node, std::int32_t best, std::int64_t best_distance, const Distance& distance) const;
  Found search_node_narrow(std::int32_t node, Found best, __m128i target) const;
  std::int32_t first_leaf() const;
  // Moves the boxes into the narrow form when every one fits it.
  void prepare_narrow();
  ClimateBox box(std::int32_t node) const;
  CompactClimateBox compact_box(std::int32_t node) const;

  std::vector<Node> nodes_;  // nodes_[0] is the root; children contiguous
  // The box of each node: in the narrow form when every value fits it
  // (followed by kNarrowBatch - 1 zero boxes, so that a batch of children
  // may be read from any node), else in full (boxes_). Exactly one of the
  // two is filled.
  std::vector<NarrowClimateBox> narrow_;
  std::vector<ClimateBox> boxes_;
  std::vector<std::string> biome_ids_;  // distinct ids in order of first use
  std::vector<std::uint32_t> entry_biome_;

  friend class RTreeBuilder;
};

// The region of an entry as the tree holds it (offset as [o, o]).
ClimateBox quantize_climate_box(const ClimateParameterPoint& point);

// Squared distance from a target to a box in the game's integer arithmetic
// (wrapping like Java's long).
std::int64_t climate_distance(const ClimateBox& box, const QuantizedTarget& target);

Result<RTree> new_climate_rtree(std::span<const ClimateEntry> entries);

}  // namespace vrl::wg
