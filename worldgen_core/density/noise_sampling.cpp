/*
 * Finds how far from the origin a normal noise can be sampled without wrapping or range checks,
 * and samples the blended noise. The reach comes from the offsets and input factors of both octave
 * noises and is what normal() takes as its last argument. Blended sampling sums the main noise
 * first, because that result decides which limit noises are evaluated and how they are mixed.
 */
#include "worldgen_core/density/noise_sampling.h"

#include <algorithm>

namespace vrl::wg::noise_sampling {

double unwrapped_reach(const NormalNoise& noise) {
  double largest_factor = 0.0;
  for (const PerlinNoise* perlin : {&noise.first, &noise.second}) {
    // normal_octaves multiplies the second noise's coordinates by this constant before the octave
    // factor, so it counts towards that noise's factors here.
    const double scale = perlin == &noise.first ? 1.0 : kNormalNoiseInputFactor;
    for (const PerlinOctave& o : perlin->octaves) {
      const ImprovedNoise& n = o.noise;
      // Offsets far below 2^30 keep every cell of a coordinate under 2^23
      // inside the 32-bit range.
      if (!(std::fabs(n.x_offset) < 1073741824.0 && std::fabs(n.y_offset) < 1073741824.0 &&
            std::fabs(n.z_offset) < 1073741824.0)) {
        // A reach of 0 makes the strict comparison in normal() fail for every coordinate, so the
        // checked path is taken. The negated test also sends NaN offsets here.
        return 0.0;
      }
      const double factor = std::fabs(o.input_factor) * scale;
      if (!std::isfinite(factor)) return 0.0;
      largest_factor = std::max(largest_factor, factor);
    }
  }
  if (largest_factor == 0.0) return 0.0;
  // |c| below 2^22 / F keeps |c * f| (f <= F, both rounded) under 2^23.
  return 4194304.0 / largest_factor;
}

double blended(const BlendedNoise& noise, double x, double y, double z) {
  const double bx = x * noise.xz_multiplier;
  const double by = y * noise.y_multiplier;
  const double bz = z * noise.xz_multiplier;
  const double gx = bx / noise.xz_factor;
  const double gy = by / noise.y_factor;
  const double gz = bz / noise.xz_factor;
  const double smear = noise.y_multiplier * noise.smear_scale_multiplier;
  const double smear_y = smear / noise.y_factor;
  double main_sum = 0.0;
  double f = 1.0;
  for (int rank = 0; rank < 8; ++rank) {
    const int slot = noise.main_by_rank[rank];
    if (slot >= 0) {
      // Dividing by f doubles the weight with each rank: rank 3 has f = 0.125 and counts 8 times.
      // An absent octave is skipped, but f must still halve.
      main_sum += smeared_octave(noise.main_noise.octaves[slot].noise, wrap(gx * f), wrap(gy * f), wrap(gz * f),
                                 smear_y * f, gy * f) /
                  f;
    }
    f *= 0.5;
  }
  const double blend = (main_sum / 10.0 + 1.0) / 2.0;
  // NaN samples both limits, as the game's tests do.
  const bool only_max = blend >= 1.0;
  const bool only_min = blend <= 0.0;
  // A skipped sum stays 0 and does no harm: at a blend of exactly 0 or 1 its weight in the final
  // lerp is zero, and beyond them the early returns leave it out.
  double low = 0.0;
  double high = 0.0;
  f = 1.0;
  for (int rank = 0; rank < 16; ++rank) {
    const double sx = wrap(bx * f);
    const double sy = wrap(by * f);
    const double sz = wrap(bz * f);
    const double y_scale = smear * f;
    const double y_max = by * f;
    if (!only_max) {
      const int slot = noise.min_limit_by_rank[rank];
      if (slot >= 0) low += smeared_octave(noise.min_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    if (!only_min) {
      const int slot = noise.max_limit_by_rank[rank];
      if (slot >= 0) high += smeared_octave(noise.max_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    f *= 0.5;
  }
  const double low_limit = low / 512.0;
  const double high_limit = high / 512.0;
  if (blend < 0.0) return low_limit / 128.0;
  if (blend > 1.0) return high_limit / 128.0;
  return (low_limit + blend * (high_limit - low_limit)) / 128.0;
}

}  // namespace vrl::wg::noise_sampling
