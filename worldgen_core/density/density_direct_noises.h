#pragma once
// Shifted noises read straight, without the single-point plan's dispatch:
// functions that are, below their markers, a shifted noise whose shifts are
// constants or shift noises (below their markers), as every climate
// function of the vanilla overworlds but the depth is. Each value is
// computed with the plan's operations in the plan's order, so it has the
// plan's bits; the shifts several noises share are read once a position.
// The values then stand as known values (density_compute_each_knowing) for
// the functions that read them, such as the depth's spline.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_program.h"
#include "worldgen_core/density/density_scratch.h"
#include "worldgen_core/noise/normal_noise_group.h"

namespace vrl::wg {

struct DirectShift {
  DensityNodeId node = 0;         // as the shifted noises name it (canonical)
  DensityNodeId shift_noise = 0;  // below its markers
};

struct DirectNoise {
  DensityNodeId root = 0;           // the function (canonical)
  DensityNodeId shifted_noise = 0;  // below its markers
  // Per axis: an index into DirectNoises::shifts, or -1 for a constant.
  std::array<std::int32_t, 3> shift{-1, -1, -1};
  std::array<double, 3> constant{};
};

// Noises read at the same position (the same scales and shifts), sampled
// together where the machine has the packed body (AVX-512).
struct DirectNoiseGroup {
  std::vector<std::size_t> members;  // indices into DirectNoises::noises
  NormalNoiseGroup packed;
};

struct DirectNoises {
  std::vector<DirectShift> shifts;
  std::vector<DirectNoise> noises;
  // Groups of two or more; the other noises are read alone.
  std::vector<DirectNoiseGroup> groups;
  std::vector<bool> grouped;  // per noise
  // How many known values read_direct_noises gives.
  std::size_t known_count() const { return shifts.size() + noises.size(); }
};

// The roots that have the shape, in the order given (the others are left
// out), with the shifts they read, each once. The program must be prepared.
DirectNoises find_direct_noises(const DensityProgram& program, std::span<const DensityNodeId> roots);

// Their single-point values at (x, y, z) into `known` (at least
// known_count() long): the shifts', then noise i's at shifts.size() + i.
// The noises keep their corner hashes in the scratch for the next position,
// as density_compute_each does.
void read_direct_noises(const DensityProgram& program, DensityScratch& scratch, const DirectNoises& reads, double x,
                        double y, double z, std::span<KnownDensityValue> known);

}  // namespace vrl::wg
