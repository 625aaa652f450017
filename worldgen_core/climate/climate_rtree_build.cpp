// Building the search tree the way the game does, so that the tree's
// shape, and with it the winner of exact ties, is the game's.
#include <algorithm>
#include <limits>
#include <utility>

#include "worldgen_core/climate/climate_arith.h"
#include "worldgen_core/climate/climate_quantize.h"
#include "worldgen_core/climate/climate_rtree.h"

namespace vrl::wg {

namespace {

// Upper limit on a node's fan-out. build() stops splitting at this count and bucket_size() grows
// by this factor, so a sorted list is cut into at most six buckets; changing it changes the tree's
// shape and so the winner of ties.
constexpr std::size_t kChildrenPerNode = 6;

ClimateBox interval_box(const ClimateParameterPoint& p) {
  const ClimateInterval intervals[6] = {p.temperature, p.humidity, p.continentalness, p.erosion, p.depth, p.weirdness};
  ClimateBox box{};
  for (int d = 0; d < 6; ++d) {
    box.min[d] = quantize_climate_value(intervals[d].min);
    box.max[d] = quantize_climate_value(intervals[d].max);
  }
  // The offset becomes a zero-width interval. With targets at 0 in that dimension, it adds its
  // square to the distance: an offset of 0.1 is stored as 1000 and adds 1000000.
  const std::int64_t offset = quantize_climate_value(p.offset);
  box.min[6] = offset;
  box.max[6] = offset;
  return box;
}

// The largest power of six below n (n >= 7): the size of the buckets
// the game cuts a sorted list into.
std::size_t bucket_size(std::size_t n) {
  // Traced: n = 7 gives 6 (buckets of 6 and 1), n = 36 gives 6 (six full buckets), n = 37 gives 36
  // (buckets of 36 and 1). The comparison must stay strict: with <=, 36 nodes would land in one
  // bucket of 36 and build() would recurse on the same list without end.
  std::size_t size = 1;
  while (size * kChildrenPerNode < n) size *= kChildrenPerNode;
  return size;
}

}  // namespace

ClimateBox quantize_climate_box(const ClimateParameterPoint& point) { return interval_box(point); }

// Grows the tree bottom-up in an arena and refers to nodes by index. Leaves go in first, build()
// then groups them into inner nodes, and flatten() copies what the root reaches into the final
// arrays.
class RTreeBuilder {
 public:
  // A leaf has an entry index and no children; an inner node has children and entry -1. The centre
  // is filled in by add(), so the box must be final by then.
  struct Temp {
    ClimateBox box;
    std::int64_t centre[kClimateDimensions] = {};
    std::vector<std::int32_t> children;
    std::int32_t entry = -1;
  };

  std::int32_t add_leaf(const ClimateBox& box, std::int32_t entry) {
    Temp leaf;
    leaf.box = box;
    leaf.entry = entry;
    return add(std::move(leaf));
  }

  std::int32_t add_inner(std::vector<std::int32_t> children) {
    Temp inner;
    // Starts from the first child's box, since a zeroed box would stretch the union to the origin.
    // The list must therefore not be empty.
    inner.box = arena_[children.front()].box;
    for (std::size_t i = 1; i < children.size(); ++i) {
      const ClimateBox& child = arena_[children[i]].box;
      for (int d = 0; d < kClimateDimensions; ++d) {
        inner.box.min[d] = std::min(inner.box.min[d], child.min[d]);
        inner.box.max[d] = std::max(inner.box.max[d], child.max[d]);
      }
    }
    inner.children = std::move(children);
    return add(std::move(inner));
  }

  std::int32_t build(std::vector<std::int32_t> nodes) {
    // A lone node stands for itself without a wrapper: of 7 nodes cut into 6 and 1, the last
    // becomes a direct child of the root.
    if (nodes.size() == 1) return nodes.front();
    if (nodes.size() <= kChildrenPerNode) {
      std::stable_sort(nodes.begin(), nodes.end(),
                       [&](std::int32_t a, std::int32_t b) { return absolute_centre_sum(a) < absolute_centre_sum(b); });
      return add_inner(std::move(nodes));
    }
    std::int64_t best_cost = std::numeric_limits<std::int64_t>::max();
    int best_dimension = -1;
    std::vector<std::int32_t> best_buckets;
    for (int d = 0; d < kClimateDimensions; ++d) {
      // Sorting in place again and again is harmless: the key covers all seven centres, so only
      // nodes with identical centres keep their earlier order.
      sort_cyclic(nodes, d, false);
      // Each trial appends its buckets to the arena. Those of losing dimensions stay there
      // unreferenced, and flatten() never reaches them.
      std::vector<std::int32_t> buckets = bucketize(nodes);
      std::int64_t cost = 0;
      for (std::int32_t bucket : buckets) cost = wrap_add(cost, extent_sum(bucket));
      // Strictly lower only, so among dimensions of equal cost the lowest index wins.
      if (best_cost > cost) {
        best_cost = cost;
        best_dimension = d;
        best_buckets = std::move(buckets);
      }
    }
    if (best_dimension < 0) {  // only when every cost wrapped to the maximum
      best_dimension = 0;
      sort_cyclic(nodes, 0, false);
      best_buckets = bucketize(nodes);
    }
    // The buckets are ordered by the magnitude of their centres, unlike the signed sort that
    // formed them. This order becomes the child order, as add_inner() doesn't sort.
    sort_cyclic(best_buckets, best_dimension, true);
    std::vector<std::int32_t> children;
    children.reserve(best_buckets.size());
    // The child list is passed by value on purpose: build() appends to arena_, which may
    // reallocate and would leave a reference into it dangling. The trial bucket itself is dropped;
    // only its members go on.
    for (std::int32_t bucket : best_buckets) children.push_back(build(arena_[bucket].children));
    return add_inner(std::move(children));
  }

  // Lays the tree out with every node's children side by side, root first.
  void flatten(std::int32_t root, std::vector<RTree::Node>& out, std::vector<ClimateBox>& boxes) const {
    out.clear();
    std::vector<std::int32_t> order{root};
    out.push_back(RTree::Node{0, 0, arena_[root].entry});
    // Breadth-first: `order` grows while it is walked, and order[i] is the arena index of out[i].
    // Appending a node's children in one run is what lets first_child and child_count describe
    // them.
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Temp& temp = arena_[order[i]];
      if (temp.children.empty()) continue;
      out[i].first_child = static_cast<std::int32_t>(out.size());
      out[i].child_count = static_cast<std::int32_t>(temp.children.size());
      for (std::int32_t child : temp.children) {
        order.push_back(child);
        out.push_back(RTree::Node{0, 0, arena_[child].entry});
      }
    }
    boxes.clear();
    for (std::int32_t node : order) boxes.push_back(arena_[node].box);
  }

 private:
  std::int32_t add(Temp temp) {
    for (int d = 0; d < kClimateDimensions; ++d) {
      // Division truncates toward zero, so -3 and 0 give -1, where a right shift would give -2.
      // The centres decide the sort order, so the rounding matters.
      temp.centre[d] = wrap_add(temp.box.min[d], temp.box.max[d]) / 2;
    }
    arena_.push_back(std::move(temp));
    return static_cast<std::int32_t>(arena_.size() - 1);
  }

  std::int64_t absolute_centre_sum(std::int32_t node) const {
    std::int64_t sum = 0;
    for (int d = 0; d < kClimateDimensions; ++d) sum = wrap_add(sum, wrap_abs(arena_[node].centre[d]));
    return sum;
  }

  std::int64_t extent_sum(std::int32_t node) const {
    const ClimateBox& box = arena_[node].box;
    std::int64_t sum = 0;
    // The magnitude is taken per dimension, so an inverted interval (min > max) adds to the cost
    // instead of lowering it.
    for (int d = 0; d < kClimateDimensions; ++d) sum = wrap_add(sum, wrap_abs(wrap_sub(box.max[d], box.min[d])));
    return sum;
  }

  // Stable sort by the centres read cyclically from dimension `first`:
  // (c_first, c_first+1, ..., c_first+6 mod 7), optionally by magnitude.
  void sort_cyclic(std::vector<std::int32_t>& nodes, int first, bool absolute) const {
    std::stable_sort(nodes.begin(), nodes.end(), [&](std::int32_t a, std::int32_t b) {
      for (int i = 0; i < kClimateDimensions; ++i) {
        const int d = (first + i) % kClimateDimensions;
        std::int64_t ka = arena_[a].centre[d];
        std::int64_t kb = arena_[b].centre[d];
        if (absolute) {
          ka = wrap_abs(ka);
          kb = wrap_abs(kb);
        }
        if (ka != kb) return ka < kb;
      }
      return false;
    });
  }

  std::vector<std::int32_t> bucketize(const std::vector<std::int32_t>& nodes) {
    const std::size_t size = bucket_size(nodes.size());
    std::vector<std::int32_t> buckets;
    for (std::size_t start = 0; start < nodes.size(); start += size) {
      // The last bucket takes what is left: 50 nodes give buckets of 36 and 14.
      const std::size_t end = std::min(nodes.size(), start + size);
      buckets.push_back(add_inner(std::vector<std::int32_t>(nodes.begin() + start, nodes.begin() + end)));
    }
    return buckets;
  }

  std::vector<Temp> arena_;
};

Result<RTree> RTree::build(std::span<const ClimateEntry> entries) {
  if (entries.empty()) return fail("At least one point is required to build search tree");
  RTree tree;
  RTreeBuilder builder;
  std::vector<std::int32_t> leaves;
  leaves.reserve(entries.size());
  tree.entry_biome_.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    leaves.push_back(builder.add_leaf(quantize_climate_box(entries[i].parameters), static_cast<std::int32_t>(i)));
    // Biome names are stored once, in order of first appearance, and entries hold an index: biomes
    // A, B, A give biome_ids_ {A, B} and entry_biome_ {0, 1, 0}.
    const auto known = std::find(tree.biome_ids_.begin(), tree.biome_ids_.end(), entries[i].biome);
    if (known == tree.biome_ids_.end()) {
      tree.entry_biome_.push_back(static_cast<std::uint32_t>(tree.biome_ids_.size()));
      tree.biome_ids_.push_back(entries[i].biome);
    } else {
      tree.entry_biome_.push_back(static_cast<std::uint32_t>(known - tree.biome_ids_.begin()));
    }
  }
  const std::int32_t root = builder.build(std::move(leaves));
  builder.flatten(root, tree.nodes_, tree.boxes_);
  // Has to follow flatten(): it reads the finished nodes and boxes, and empties boxes_ once they
  // are packed.
  tree.prepare_narrow();
  return tree;
}

Result<RTree> new_climate_rtree(std::span<const ClimateEntry> entries) { return RTree::build(entries); }

}  // namespace vrl::wg
