#pragma once
// Four octaves side by side, one per lane of a vector body: a field of all
// four loads as one vector. Built once with the noise that owns the octaves.
#include <array>

namespace vrl::wg {

struct alignas(32) OctaveLanes {
  std::array<double, 4> x_offset;
  std::array<double, 4> y_offset;
  std::array<double, 4> z_offset;
  // What each lane's position is multiplied by before its octave sees it.
  std::array<double, 4> input_factor;
  // Each lane's value is weighted as (amplitude * value) * value_factor.
  std::array<double, 4> amplitude;
  std::array<double, 4> value_factor;
};

}  // namespace vrl::wg
