#include "worldgen_core/noise/normal_noise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vrl::wg {
namespace {

// 1/6 over the expected deviation of `span` octaves in use; an all-zero
// list has span -infinity.
double value_factor_for(const std::vector<double>& amplitudes) {
  std::ptrdiff_t lowest = -1;
  std::ptrdiff_t highest = -1;
  for (std::size_t k = 0; k < amplitudes.size(); ++k) {
    if (amplitudes[k] != 0.0) {  // NaN counts as nonzero
      if (lowest < 0) lowest = static_cast<std::ptrdiff_t>(k);
      highest = static_cast<std::ptrdiff_t>(k);
    }
  }
  const double span = lowest < 0 ? -std::numeric_limits<double>::infinity() : static_cast<double>(highest - lowest + 1);
  return 0.16666666666666666 / ((1.0 / span + 1.0) * 0.1);
}

template <std::size_t kLanes>
void fill_lane(OctaveLanesOf<kLanes>& lanes, std::size_t lane, const PerlinOctave& octave) {
  lanes.x_offset[lane] = octave.noise.x_offset;
  lanes.y_offset[lane] = octave.noise.y_offset;
  lanes.z_offset[lane] = octave.noise.z_offset;
  lanes.input_factor[lane] = octave.input_factor;
  lanes.amplitude[lane] = octave.amplitude;
  lanes.value_factor[lane] = octave.value_factor;
}

std::vector<OctaveLanes> octave_lanes_of(const PerlinNoise& first, const PerlinNoise& second) {
  const std::size_t count = first.octaves.size();
  std::vector<OctaveLanes> out;
  if (second.octaves.size() != count) return out;
  for (std::size_t k = 0; k < count; k += 2) {
    const std::size_t next = std::min(k + 1, count - 1);
    OctaveLanes& lanes = out.emplace_back();
    fill_lane(lanes, 0, first.octaves[k]);
    fill_lane(lanes, 1, second.octaves[k]);
    fill_lane(lanes, 2, first.octaves[next]);
    fill_lane(lanes, 3, second.octaves[next]);
  }
  return out;
}

// Lane l of entry e holds octave 4e + l / 2 (the last one past the end)
// of the first half for even l, else of the second.
void fill_wide_lanes(NormalNoise& noise) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) return;
  for (std::size_t k = 0; k < count; ++k) {
    for (const PerlinNoise* half : {&noise.first, &noise.second}) {
      noise.wide_permutations.push_back({half->octaves[k].noise.permutation});
    }
  }
  for (std::size_t k = 0; k < count; k += 4) {
    WideOctaves& entry = noise.wide_octave_lanes.emplace_back();
    for (std::size_t lane = 0; lane < 8; ++lane) {
      const std::size_t octave = std::min(k + lane / 2, count - 1);
      const bool second = lane % 2 == 1;
      fill_lane(entry.lanes, lane, (second ? noise.second : noise.first).octaves[octave]);
      entry.permutation_at[lane] = static_cast<std::int64_t>((2 * octave + (second ? 1 : 0)) * sizeof(LanePermutation));
    }
  }
}

Result<NormalNoiseHandle> assemble(Result<PerlinNoise> first, Result<PerlinNoise> second,
                                   const std::vector<double>& amplitudes) {
  if (!first) return fail(first.error());
  if (!second) return fail(second.error());
  auto noise = std::make_shared<NormalNoise>();
  noise->first = std::move(*first);
  noise->second = std::move(*second);
  noise->value_factor = value_factor_for(amplitudes);
  noise->maximum_value = (noise->first.maximum_value + noise->second.maximum_value) * noise->value_factor;
  noise->unwrapped_reach = normal_noise_unwrapped_reach(noise->first, noise->second);
  noise->wrapped_reach = normal_noise_wrapped_reach(noise->first, noise->second);
  noise->octave_lanes = octave_lanes_of(noise->first, noise->second);
  fill_wide_lanes(*noise);
  return noise;
}

}  // namespace

double normal_noise_unwrapped_reach(const PerlinNoise& first, const PerlinNoise& second) {
  double largest_factor = 0.0;
  for (const PerlinNoise* perlin : {&first, &second}) {
    const double scale = perlin == &first ? 1.0 : kNormalNoiseInputFactor;
    for (const PerlinOctave& o : perlin->octaves) {
      const ImprovedNoise& n = o.noise;
      // Offsets far below 2^30 keep every cell of a coordinate under 2^23
      // inside the 32-bit range.
      if (!(std::fabs(n.x_offset) < 1073741824.0 && std::fabs(n.y_offset) < 1073741824.0 &&
            std::fabs(n.z_offset) < 1073741824.0)) {
        return 0.0;
      }
      // A NaN weight would meet other NaNs in the sums, where the bits of
      // the result depend on operand order; the checked path keeps them.
      if (!std::isfinite(o.amplitude)) return 0.0;
      const double factor = std::fabs(o.input_factor) * scale;
      if (!std::isfinite(factor)) return 0.0;
      largest_factor = std::max(largest_factor, factor);
    }
  }
  if (largest_factor == 0.0) return 0.0;
  // |c| below 2^22 / F keeps |c * f| (f <= F, both rounded) under 2^23,
  // where wrapping leaves it alone.
  return 4194304.0 / largest_factor;
}

double normal_noise_wrapped_reach(const PerlinNoise& first, const PerlinNoise& second) {
  // The same conditions; 2^22 / F became the reach above.
  const double unwrapped = normal_noise_unwrapped_reach(first, second);
  if (unwrapped == 0.0) return 0.0;
  // |c| below 2^60 / F keeps |c * f| under 2^62: the period count
  // (below 2^37) is exact and never clamped, and the wrapped value lies
  // within half a period (2^24).
  return unwrapped * 274877906944.0;  // 2^38
}

Result<NormalNoiseHandle> create_normal_noise(RandomGenerator& random, int first_octave,
                                              const std::vector<double>& amplitudes) {
  Result<PerlinNoise> first = create_perlin_noise(random, first_octave, amplitudes);
  if (!first) return fail(first.error());
  Result<PerlinNoise> second = create_perlin_noise(random, first_octave, amplitudes);
  return assemble(std::move(first), std::move(second), amplitudes);
}

Result<NormalNoiseHandle> create_legacy_normal_noise(RandomGenerator& random, int first_octave,
                                                     const std::vector<double>& amplitudes) {
  Result<PerlinNoise> first = create_legacy_perlin_noise(random, first_octave, amplitudes);
  if (!first) return fail(first.error());
  Result<PerlinNoise> second = create_legacy_perlin_noise(random, first_octave, amplitudes);
  return assemble(std::move(first), std::move(second), amplitudes);
}

}  // namespace vrl::wg
