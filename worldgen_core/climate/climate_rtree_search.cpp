#include <algorithm>
#include <bit>
#include <limits>

#include "worldgen_core/climate/climate_arith.h"
#include "worldgen_core/climate/climate_rtree.h"

namespace vrl::wg {

std::int64_t climate_distance(const ClimateBox& box, const QuantizedTarget& target) {
  std::int64_t sum = 0;
  for (int d = 0; d < kClimateDimensions; ++d) {
    const std::int64_t above = wrap_sub(target[d], box.max[d]);
    const std::int64_t below = wrap_sub(box.min[d], target[d]);
    const std::int64_t excess = above > 0 ? above : std::max<std::int64_t>(below, 0);
    sum = wrap_add(sum, wrap_mul(excess, excess));
  }
  return sum;
}

// Returns the nearest leaf under `node` with its distance, or `best` when
// none is strictly nearer; node -1 when nothing was found at all.
// `distance(node)` is the squared distance from the target to that node's
// box; `best_distance` is that of `best` (the maximum when there is none).
template <typename Distance>
RTree::Found RTree::search_node(std::int32_t node, std::int32_t best, std::int64_t best_distance,
                                const Distance& distance) const {
  const Node& here = nodes_[node];
  const std::int32_t end = here.first_child + here.child_count;
  for (std::int32_t child = here.first_child; child < end; ++child) {
    const std::int64_t child_distance = distance(child);
    if (best_distance <= child_distance) continue;
    // A leaf's distance is its box's: no need to descend into it.
    const Found found = nodes_[child].child_count == 0 ? Found{child, child_distance}
                                                       : search_node(child, best, best_distance, distance);
    if (found.node < 0) continue;
    // Nothing can be nearer than inside: stop at every level.
    if (found.distance == 0) return found;
    if (!(best_distance <= found.distance)) {
      best = found.node;
      best_distance = found.distance;
    }
  }
  return {best, best_distance};
}

// The same search as search_node on the narrow boxes, all children of a
// node at once. `best.distance` stays below kNarrowExactBound, so every
// distance it is compared with is exact (see climate_narrow_distance.h).
RTree::Found RTree::search_node_narrow(std::int32_t node, Found best, __m128i target) const {
  const Node& here = nodes_[node];
  std::int32_t distance[8];
  unsigned nearer =
      narrow_climate_distances(&narrow_[here.first_child], target, static_cast<std::int32_t>(best.distance), distance);
  nearer &= (1u << here.child_count) - 1;
  // The bound only shrinks: children beyond it now stay beyond it.
  for (; nearer != 0; nearer &= nearer - 1) {
    const int i = std::countr_zero(nearer);
    const std::int64_t child_distance = distance[i];
    if (best.distance <= child_distance) continue;
    const std::int32_t child = here.first_child + i;
    const Found found =
        nodes_[child].child_count == 0 ? Found{child, child_distance} : search_node_narrow(child, best, target);
    if (found.node < 0) continue;
    if (found.distance == 0) return found;
    if (found.distance < best.distance) best = found;
  }
  return best;
}

// Starts from the warm start when its distance is exact here; else from no
// leaf at all but the bound itself. That finds the same leaf: with exact
// distances the search gives the first leaf in tree order at the smallest
// distance unless the warm start is at that distance too, and a warm start
// at or beyond the bound cannot be.
std::int32_t RTree::search_narrow(std::int32_t last, __m128i target) const {
  if (nodes_[0].child_count == 0) return 0;
  Found best{-1, kNarrowExactBound - 1};
  if (last >= 0) {
    const std::int32_t last_distance = narrow_climate_distance(narrow_[last], target);
    if (last_distance < kNarrowExactBound) best = Found{last, last_distance};
  }
  return search_node_narrow(0, best, target).node;
}

void RTree::prepare_narrow() {
  narrow_.clear();
  for (const ClimateBox& box : boxes_) {
    for (int d = 0; d < kClimateDimensions; ++d) {
      if (!fits_narrow(box.min[d]) || !fits_narrow(box.max[d]) || box.min[d] > box.max[d]) return;
    }
  }
  for (const Node& node : nodes_) {
    if (node.child_count > kNarrowBatch) return;
  }
  narrow_.resize(boxes_.size() + kNarrowBatch - 1);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    NarrowClimateBox& narrow = narrow_[i];
    for (int d = 0; d < kClimateDimensions; ++d) {
      narrow.min[d] = to_narrow(boxes_[i].min[d]);
      narrow.max[d] = to_narrow(boxes_[i].max[d]);
    }
    narrow.min[7] = to_narrow(0);
    narrow.max[7] = to_narrow(0);
  }
  boxes_.clear();
  boxes_.shrink_to_fit();
}

ClimateBox RTree::box(std::int32_t node) const {
  if (narrow_.empty()) return boxes_[node];
  ClimateBox box{};
  for (int d = 0; d < kClimateDimensions; ++d) {
    box.min[d] = from_narrow(narrow_[node].min[d]);
    box.max[d] = from_narrow(narrow_[node].max[d]);
  }
  return box;
}

CompactClimateBox RTree::compact_box(std::int32_t node) const {
  CompactClimateBox compact{};
  for (int d = 0; d < 8; ++d) {
    compact.min[d] = from_narrow(narrow_[node].min[d]);
    compact.max[d] = from_narrow(narrow_[node].max[d]);
  }
  return compact;
}

std::int32_t RTree::first_leaf() const {
  std::int32_t node = 0;
  while (nodes_[node].child_count != 0) node = nodes_[node].first_child;
  return node;
}

template <typename Distance>
std::int32_t RTree::search_from_last(std::int32_t last, const Distance& distance) const {
  const std::int64_t last_distance = last >= 0 ? distance(last) : std::numeric_limits<std::int64_t>::max();
  // A root without children is the only leaf.
  if (nodes_[0].child_count == 0) return 0;
  return search_node(0, last, last_distance, distance).node;
}

std::int32_t RTree::search_exact(std::int32_t last, const QuantizedTarget& point) const {
  if (!narrow_.empty() && std::all_of(point.begin(), point.end(), fits_compact)) {
    CompactClimateTarget compact{};
    for (int d = 0; d < kClimateDimensions; ++d) compact.value[d] = static_cast<std::int32_t>(point[d]);
    return search_from_last(last,
                            [&](std::int32_t node) { return compact_climate_distance(compact_box(node), compact); });
  }
  return search_from_last(last, [&](std::int32_t node) { return climate_distance(box(node), point); });
}

std::size_t RTree::search_entry(const QuantizedTarget& target, ClimateSearchHint& hint) const {
  std::int32_t found = -1;
  if (__m128i narrow; !narrow_.empty() && narrow_target(target, narrow)) found = search_narrow(hint.last_leaf, narrow);
  if (found < 0) {
    QuantizedTarget point = target;
    point[kClimateDimensions - 1] = 0;  // targets sit at offset 0
    found = search_exact(hint.last_leaf, point);
  }
  // Only reachable when every distance wraps past the maximum; the first
  // leaf in tree order answers then.
  if (found < 0) found = first_leaf();
  hint.last_leaf = found;
  return static_cast<std::size_t>(nodes_[found].entry);
}

std::vector<std::size_t> RTree::entries_in_tree_order() const {
  std::vector<std::size_t> order;
  order.reserve(entry_count());
  std::vector<std::int32_t> pending{0};
  while (!pending.empty()) {
    const Node& node = nodes_[pending.back()];
    pending.pop_back();
    if (node.child_count == 0) order.push_back(static_cast<std::size_t>(node.entry));
    // Children pushed last first, so that the first is taken next.
    for (std::int32_t i = node.child_count; i-- > 0;) pending.push_back(node.first_child + i);
  }
  return order;
}

const std::string& RTree::search(const QuantizedTarget& target, ClimateSearchHint& hint) const {
  return entry_biome(search_entry(target, hint));
}

const std::string& RTree::search(const TargetPoint& target, ClimateSearchHint& hint) const {
  return search(quantize_target(target), hint);
}

}  // namespace vrl::wg
