#pragma once
// Octaves side by side, one per lane of a vector body: a field of all lanes
// loads as one vector. Built once with the noise that owns the octaves.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vrl::wg {

template <std::size_t kLanes>
struct alignas(kLanes * sizeof(double)) OctaveLanesOf {
  std::array<double, kLanes> x_offset;
  std::array<double, kLanes> y_offset;
  std::array<double, kLanes> z_offset;
  // What each lane's position is multiplied by before its octave sees it.
  std::array<double, kLanes> input_factor;
  // Each lane's value is weighted as (amplitude * value) * value_factor.
  std::array<double, kLanes> amplitude;
  std::array<double, kLanes> value_factor;
};

// Four lanes: the AVX2 bodies.
using OctaveLanes = OctaveLanesOf<4>;
// Eight lanes: the AVX-512 bodies.
using WideOctaveLanes = OctaveLanesOf<8>;

// A copy of an octave's doubled permutation (as ImprovedNoise holds it) on
// whole cache lines, for a table of the permutations a vector body reads.
struct alignas(64) LanePermutation {
  std::array<std::uint8_t, 512> bytes;
};

// Eight lanes and where each lane's permutation starts, in bytes into the
// owner's table of LanePermutation.
struct WideOctaves {
  WideOctaveLanes lanes;
  alignas(64) std::array<std::int64_t, 8> permutation_at;
};

}  // namespace vrl::wg
