#pragma once
// One noise definition of worldgen data: {"firstOctave", "amplitudes"}.
#include <cstdint>
#include <vector>

#include "platform/json_fwd.h"

namespace vrl::wg {

struct NoiseParameters {
  std::int32_t first_octave = 0;
  std::vector<double> amplitudes;  // one per octave from the first upwards
};

// Never fails: a value that is not an object gives first octave 0 and no
// amplitudes; non-number amplitudes count as 0.
NoiseParameters parse_noise_parameters(const json::SortedJson& value);

// floor(v) as a signed 32-bit integer, saturating at the range ends, NaN
// giving 0. Worldgen integers are read this way.
std::int32_t floor_to_int32_saturating(double v);

}  // namespace vrl::wg
