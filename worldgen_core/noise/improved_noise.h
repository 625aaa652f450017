#pragma once
// One octave of three-dimensional gradient noise (Perlin's improved noise):
// a shuffled permutation of 0..255 and three random offsets.
#include <array>
#include <cstdint>

#include "worldgen_core/noise/gradient_table.h"
#include "worldgen_core/random/java_math.h"
#include "worldgen_core/random/random_generator.h"

namespace vrl::wg {

struct ImprovedNoise {
  std::array<std::uint8_t, 256> permutation;  // only the low 8 bits are ever used
  double x_offset;
  double y_offset;
  double z_offset;
};

// Draws three doubles and 256 bounded ints from the generator.
ImprovedNoise create_improved_noise(RandomGenerator& random);

namespace improved_noise_detail {

[[gnu::always_inline]] inline int hash(const ImprovedNoise& noise, std::int32_t value) { return noise.permutation[static_cast<std::uint8_t>(value)]; }

inline double fade(double t) { return ((t * 6.0 - 15.0) * t + 10.0) * (t * t * t); }
inline double lerp(double t, double a, double b) { return a + t * (b - a); }

// The eight corner gradients of the cell at (ix, iy, iz), blended with the
// fractions; `fy_for_fade` is the unadjusted y fraction.
[[gnu::always_inline]] inline double sample_cell(const ImprovedNoise& noise, std::int32_t ix, std::int32_t iy, std::int32_t iz, double fx, double fy,
                          double fz, double fy_for_fade) {
  const int a = hash(noise, ix);
  const int b = hash(noise, wrapping_add32(ix, 1));
  const int aa = hash(noise, wrapping_add32(a, iy));
  const int ab = hash(noise, wrapping_add32(a, wrapping_add32(iy, 1)));
  const int ba = hash(noise, wrapping_add32(b, iy));
  const int bb = hash(noise, wrapping_add32(b, wrapping_add32(iy, 1)));
  const auto row = [&](int corner, int far) -> const Gradient& {
    return kGradients[hash(noise, wrapping_add32(wrapping_add32(corner, iz), far)) & 15];
  };
  const double fx1 = fx - 1.0;
  const double fy1 = fy - 1.0;
  const double fz1 = fz - 1.0;
  const double c000 = gradient_dot(row(aa, 0), fx, fy, fz);
  const double c100 = gradient_dot(row(ba, 0), fx1, fy, fz);
  const double c010 = gradient_dot(row(ab, 0), fx, fy1, fz);
  const double c110 = gradient_dot(row(bb, 0), fx1, fy1, fz);
  const double c001 = gradient_dot(row(aa, 1), fx, fy, fz1);
  const double c101 = gradient_dot(row(ba, 1), fx1, fy, fz1);
  const double c011 = gradient_dot(row(ab, 1), fx, fy1, fz1);
  const double c111 = gradient_dot(row(bb, 1), fx1, fy1, fz1);
  const double u = fade(fx);
  const double v = fade(fy_for_fade);
  const double w = fade(fz);
  const double x00 = lerp(u, c000, c100);
  const double x10 = lerp(u, c010, c110);
  const double x01 = lerp(u, c001, c101);
  const double x11 = lerp(u, c011, c111);
  return lerp(w, lerp(v, x00, x10), lerp(v, x01, x11));
}

}  // namespace improved_noise_detail

// The plain sample, as octave noises take it (no y adjustment).
inline double improved_noise_sample(const ImprovedNoise& noise, double x, double y, double z) {
  const double sx = x + noise.x_offset;
  const double sy = y + noise.y_offset;
  const double sz = z + noise.z_offset;
  const std::int32_t ix = floor_to_int32(sx);
  const std::int32_t iy = floor_to_int32(sy);
  const std::int32_t iz = floor_to_int32(sz);
  const double fx = sx - ix;
  const double fy = sy - iy;
  const double fz = sz - iz;
  return improved_noise_detail::sample_cell(noise, ix, iy, iz, fx, fy, fz, fy);
}

// With a y scale (nonzero only for the blended noise) the y fraction used
// for the gradients is moved down to a multiple of the scale.
inline double improved_noise_sample(const ImprovedNoise& noise, double x, double y, double z, double y_scale, double y_max) {
  const double sx = x + noise.x_offset;
  const double sy = y + noise.y_offset;
  const double sz = z + noise.z_offset;
  const std::int32_t ix = floor_to_int32(sx);
  const std::int32_t iy = floor_to_int32(sy);
  const std::int32_t iz = floor_to_int32(sz);
  const double fx = sx - ix;
  const double fy = sy - iy;
  const double fz = sz - iz;
  double adjustment = 0.0;
  if (y_scale != 0.0) {
    const double t = (y_max >= 0.0 && y_max < fy) ? y_max : fy;
    // The game adds the single-precision 1e-7, widened.
    adjustment = floor_to_int32(t / y_scale + static_cast<double>(1.0e-7f)) * y_scale;
  }
  return improved_noise_detail::sample_cell(noise, ix, iy, iz, fx, fy - adjustment, fz, fy);
}

}  // namespace vrl::wg
