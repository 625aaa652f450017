/*
 * Finds the functions that can be sampled straight as shifted noises, then samples them at one
 * position after another. find_direct_noises runs once per set of roots and turns node links into
 * indices; read_direct_noises runs per position and only follows those indices. Shift values come
 * first in the output, since the noises' positions are built from them. The corner memos live in
 * the scratch, indexed by node id, and carry over from one position to the next.
 */
#include "worldgen_core/density/density_direct_noises.h"

#include <algorithm>
#include <bit>

#include "worldgen_core/density/density_math.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {

namespace {

// The node a single point reads below the markers: where the plan keeps
// the value.
DensityNodeId below_markers(const DensityProgram& program, DensityNodeId id) {
  // A value slot carries the number of the node whose value it keeps, so callers also use this
  // result to index program.nodes and the corner memos.
  return program.point_plan.value_slot[canonical_node(program, id)];
}

// The most noises one group samples.
constexpr std::size_t kMostGrouped = 8;

// Comparing bits tells 0.0 from -0.0, so members of a group would sample exactly the position they
// would sample alone.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Whether two noises read the same position: the same scales and shifts.
bool same_position(const DensityProgram& program, const DirectNoise& a, const DirectNoise& b) {
  const CompiledNode& na = program.nodes[a.shifted_noise];
  const CompiledNode& nb = program.nodes[b.shifted_noise];
  // Two scales suffice: value[0] serves both x and z, value[1] serves y.
  if (!same_bits(na.value[0], nb.value[0]) || !same_bits(na.value[1], nb.value[1])) return false;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (a.shift[axis] != b.shift[axis]) return false;
    // Equal indices name the same shift, since each shift is listed once. Two constants both carry
    // -1, so their numbers must be compared as well.
    if (a.shift[axis] < 0 && !same_bits(a.constant[axis], b.constant[axis])) return false;
  }
  return true;
}

void group_by_position(const DensityProgram& program, DirectNoises& reads) {
  // The flags are sized before the early return below because read_direct_noises looks up one for
  // each noise, groups or not.
  reads.grouped.assign(reads.noises.size(), false);
  // Without the packed body a group would sample its noises one by one,
  // with no corner memo.
  if (!noise_uses_avx512()) return;
  for (std::size_t i = 0; i < reads.noises.size(); ++i) {
    if (reads.grouped[i]) continue;
    std::vector<std::size_t> members{i};
    // The cap matches the fixed array that receives a group's values. Of ten noises at one
    // position, eight form the first group and two the next; with nine, the last is sampled alone.
    for (std::size_t j = i + 1; j < reads.noises.size() && members.size() < kMostGrouped; ++j) {
      if (!reads.grouped[j] && same_position(program, reads.noises[i], reads.noises[j])) members.push_back(j);
    }
    if (members.size() < 2) continue;
    std::vector<NormalNoiseHandle> noises;
    // Handles go in the order of members, so the m-th packed value belongs to members[m].
    for (const std::size_t m : members)
      noises.push_back(program.normal_noises[program.nodes[reads.noises[m].shifted_noise].slot]);
    NormalNoiseGroup packed = group_normal_noises(noises);
    // A set that could not be packed stays unmarked, and its noises are sampled one by one.
    if (packed.entries.empty()) continue;
    for (const std::size_t m : members) reads.grouped[m] = true;
    reads.groups.push_back({std::move(members), std::move(packed)});
  }
}

}  // namespace

DirectNoises find_direct_noises(const DensityProgram& program, std::span<const DensityNodeId> roots) {
  DirectNoises reads;
  for (const DensityNodeId given : roots) {
    const DensityNodeId root = canonical_node(program, given);
    const DensityNodeId shifted = below_markers(program, root);
    const CompiledNode& node = program.nodes[shifted];
    if (node.kind != DensityKind::shifted_noise) continue;
    DirectNoise noise{.root = root, .shifted_noise = shifted};
    // Shifts met for the first time wait here until all three axes qualify, so a rejected root
    // leaves nothing behind in reads.shifts.
    std::vector<DirectShift> new_shifts;
    bool direct = true;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const DensityNodeId named = node.child[axis];
      const DensityNodeId below = below_markers(program, named);
      const CompiledNode& shift = program.nodes[below];
      if (shift.kind == DensityKind::constant) {
        noise.constant[axis] = shift.value[0];
        continue;
      }
      if (shift.kind != DensityKind::shift_noise) {
        direct = false;
        break;
      }
      // The search goes by the node as named, not by the shift noise below it: two markers over
      // one shift noise need two entries, as each must become a known value under its own id.
      auto known = std::ranges::find(reads.shifts, named, &DirectShift::node);
      if (known == reads.shifts.end()) {
        known = std::ranges::find(new_shifts, named, &DirectShift::node);
        if (known == new_shifts.end()) {
          new_shifts.push_back({.node = named, .shift_noise = below});
          known = new_shifts.end() - 1;
        }
        // This is the index the shift will have once new_shifts is appended: with two shifts
        // listed already, the second new one gets 2 + 1 = 3.
        noise.shift[axis] = static_cast<std::int32_t>(reads.shifts.size() + (known - new_shifts.begin()));
      } else {
        noise.shift[axis] = static_cast<std::int32_t>(known - reads.shifts.begin());
      }
    }
    if (!direct) continue;
    reads.shifts.insert(reads.shifts.end(), new_shifts.begin(), new_shifts.end());
    reads.noises.push_back(noise);
  }
  group_by_position(program, reads);
  return reads;
}

void read_direct_noises(const DensityProgram& program, DensityScratch& scratch, const DirectNoises& reads, double x,
                        double y, double z, std::span<KnownDensityValue> known) {
  scratch.fit(program);
  NoiseCornerMemo* const memos = scratch.noise_corner_memos.data();
  // The plan's rules (density_eval.cpp): a shift noise's value, then a
  // shifted noise at the position scaled and shifted.
  std::size_t k = 0;
  for (const DirectShift& shift : reads.shifts) {
    const CompiledNode& node = program.nodes[shift.shift_noise];
    const NormalNoise& noise = *program.normal_noises[node.slot];
    NoiseCornerMemo& memo = memos[shift.shift_noise];
    const double value = density_math::shift_noise_value(
        static_cast<ShiftMode>(node.op), x, y, z,
        [&](double at_x, double at_y, double at_z) { return normal_noise_sample(noise, at_x, at_y, at_z, memo); });
    known[k++] = {shift.node, value};
  }
  const std::size_t first_noise = k;
  const auto position = [&](const DirectNoise& read) {
    const CompiledNode& node = program.nodes[read.shifted_noise];
    const auto shift = [&](std::size_t axis) {
      return read.shift[axis] < 0 ? read.constant[axis] : known[static_cast<std::size_t>(read.shift[axis])].value;
    };
    // Shifts are added after scaling: x = 100 with scale 0.25 and shift 1.5 samples at 26.5.
    return std::array{x * node.value[0] + shift(0), y * node.value[1] + shift(1), z * node.value[0] + shift(2)};
  };
  for (std::size_t i = 0; i < reads.noises.size(); ++i) {
    const DirectNoise& read = reads.noises[i];
    // The node is set for grouped noises too; the loop over the groups fills in only their values.
    known[first_noise + i].node = read.root;
    if (reads.grouped[i]) continue;
    const auto [at_x, at_y, at_z] = position(read);
    known[first_noise + i].value = normal_noise_sample(*program.normal_noises[program.nodes[read.shifted_noise].slot],
                                                       at_x, at_y, at_z, memos[read.shifted_noise]);
  }
  for (const DirectNoiseGroup& group : reads.groups) {
    const DirectNoise& lead = reads.noises[group.members.front()];
    // Any member's position would do, as they are all equal; the lead's corner memo serves the
    // whole group.
    const auto [at_x, at_y, at_z] = position(lead);
    std::array<double, kMostGrouped> values;
    sample_normal_noise_group(group.packed, at_x, at_y, at_z, values, memos[lead.shifted_noise]);
    for (std::size_t m = 0; m < group.members.size(); ++m) known[first_noise + group.members[m]].value = values[m];
  }
}

}  // namespace vrl::wg
