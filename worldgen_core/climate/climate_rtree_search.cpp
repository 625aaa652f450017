#include <algorithm>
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

void RTree::prepare_compact() {
  compact_.clear();
  for (const ClimateBox& box : boxes_) {
    for (int d = 0; d < kClimateDimensions; ++d) {
      if (!fits_compact(box.min[d]) || !fits_compact(box.max[d]) || box.min[d] > box.max[d]) return;
    }
  }
  compact_.resize(boxes_.size());
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    CompactClimateBox& compact = compact_[i];
    for (int d = 0; d < kClimateDimensions; ++d) {
      compact.min[d] = static_cast<std::int32_t>(boxes_[i].min[d]);
      compact.max[d] = static_cast<std::int32_t>(boxes_[i].max[d]);
    }
    compact.min[7] = 0;
    compact.max[7] = 0;
  }
  boxes_.clear();
  boxes_.shrink_to_fit();
}

ClimateBox RTree::box(std::int32_t node) const {
  if (compact_.empty()) return boxes_[node];
  ClimateBox box{};
  for (int d = 0; d < kClimateDimensions; ++d) {
    box.min[d] = compact_[node].min[d];
    box.max[d] = compact_[node].max[d];
  }
  return box;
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

std::size_t RTree::search_entry(const QuantizedTarget& target, ClimateSearchHint& hint) const {
  QuantizedTarget point = target;
  point[kClimateDimensions - 1] = 0;  // targets sit at offset 0
  std::int32_t found = -1;
  if (!compact_.empty() && std::all_of(point.begin(), point.end(), fits_compact)) {
    CompactClimateTarget compact{};
    for (int d = 0; d < kClimateDimensions; ++d) compact.value[d] = static_cast<std::int32_t>(point[d]);
    found = search_from_last(hint.last_leaf, [&](std::int32_t node) { return compact_climate_distance(compact_[node], compact); });
  } else {
    found = search_from_last(hint.last_leaf, [&](std::int32_t node) { return climate_distance(box(node), point); });
  }
  // Only reachable when every distance wraps past the maximum; the first
  // leaf in tree order answers then.
  if (found < 0) found = first_leaf();
  hint.last_leaf = found;
  return static_cast<std::size_t>(nodes_[found].entry);
}

const std::string& RTree::search(const QuantizedTarget& target, ClimateSearchHint& hint) const {
  return entry_biome(search_entry(target, hint));
}

const std::string& RTree::search(const TargetPoint& target, ClimateSearchHint& hint) const {
  return search(quantize_target(target), hint);
}

std::string search_climate_rtree(const RTree& tree, const TargetPoint& target, ClimateSearchHint& hint) {
  return tree.search(target, hint);
}

}  // namespace vrl::wg
