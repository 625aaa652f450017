#pragma once
// The evaluator's noise sampling: the same arithmetic, operation for
// operation, as the noise module's samplers (a test holds them to the same
// bits), arranged for the density hot path: coordinates that need no
// wrapping or saturation skip those steps, and the two octave noises of a
// normal noise advance side by side so that their independent work
// overlaps.
#include <array>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/improved_noise.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/perlin_noise.h"

namespace vrl::wg::noise_sampling {

// wrap_coordinate leaves values below 2^24 in magnitude unchanged: the
// rounded period count is 0 there, and v - 0 is v (signed zeros included).
[[gnu::always_inline]] inline double wrap(double v) {
  return std::fabs(v) < 16777216.0 ? v : wrap_coordinate(v);
}

// Floors whose int32 conversion needs no saturation (NaN fails; -2^31
// itself takes the general path, which handles it too).
[[gnu::always_inline]] inline bool all_fit_int32(double a, double b, double c) {
  return (std::fabs(a) <= 2147483647.0) & (std::fabs(b) <= 2147483647.0) & (std::fabs(c) <= 2147483647.0);
}

// The gradient of every permutation byte (the byte's low four bits pick
// it), so that a byte indexes it without a mask.
inline constexpr auto kGradientOfByte = [] {
  std::array<Gradient, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) table[i] = kGradients[i & 15u];
  return table;
}();

// One octave. Cells inside the 32-bit range take the direct path;
// everything else (NaN, huge values) the noise module's own code. The y
// fraction of the gradients may be lowered (the blended noise's smear);
// the fade always uses the plain fraction.
template <bool kSmeared, bool kInRange = false>
[[gnu::always_inline]] inline double octave_impl(const ImprovedNoise& noise, double x, double y, double z,
                                                 double y_scale, double y_max) {
  const double sx = x + noise.x_offset;
  const double sy = y + noise.y_offset;
  const double sz = z + noise.z_offset;
  const double flx = std::floor(sx);
  const double fly = std::floor(sy);
  const double flz = std::floor(sz);
  if (!kInRange && !all_fit_int32(flx, fly, flz)) [[unlikely]] {
    return kSmeared ? improved_noise_sample(noise, x, y, z, y_scale, y_max) : improved_noise_sample(noise, x, y, z);
  }
  const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(flx));
  const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fly));
  const auto iz = static_cast<std::uint32_t>(static_cast<std::int32_t>(flz));
  const double fx = sx - flx;
  const double fy = sy - fly;
  const double fz = sz - flz;
  double gy = fy;
  if (kSmeared && y_scale != 0.0) {
    const double t = (y_max >= 0.0 && y_max < fy) ? y_max : fy;
    // The game adds the single-precision 1e-7, widened.
    gy = fy - floor_to_int32(t / y_scale + static_cast<double>(1.0e-7f)) * y_scale;
  }
  const std::uint8_t* p = noise.permutation.data();
  // Only the low 8 bits of each sum index the permutation.
  const std::uint32_t a = p[ix & 255u];
  const std::uint32_t b = p[(ix + 1u) & 255u];
  const std::uint32_t aa = p[(a + iy) & 255u];
  const std::uint32_t ab = p[(a + iy + 1u) & 255u];
  const std::uint32_t ba = p[(b + iy) & 255u];
  const std::uint32_t bb = p[(b + iy + 1u) & 255u];
  const auto g = [&](std::uint32_t corner, std::uint32_t far) -> const double* {
    return &kGradientOfByte[p[(corner + iz + far) & 255u]].x;
  };
  // Two corners per vector, each lane doing the scalar steps in the same
  // order: (gx*dx + gy*dy) + gz*dz, then the lerps along x, y and z.
  const __m128d near_y = _mm_set_pd(gy, fx);          // (fx, gy)
  const __m128d far_y = _mm_set_pd(gy - 1.0, fx);     // (fx, gy - 1)
  const __m128d near_y1 = _mm_set_pd(gy, fx - 1.0);   // (fx - 1, gy)
  const __m128d far_y1 = _mm_set_pd(gy - 1.0, fx - 1.0);
  const __m128d dz0 = _mm_set1_pd(fz);
  const __m128d dz1 = _mm_set1_pd(fz - 1.0);
  const auto pair = [](const double* g0, const double* g1, __m128d d0, __m128d d1, __m128d dz) {
    const __m128d xy = _mm_hadd_pd(_mm_mul_pd(_mm_loadu_pd(g0), d0), _mm_mul_pd(_mm_loadu_pd(g1), d1));
    const __m128d gz = _mm_loadh_pd(_mm_load_sd(g0 + 2), g1 + 2);
    return _mm_add_pd(xy, _mm_mul_pd(gz, dz));
  };
  const __m128d c000_c010 = pair(g(aa, 0), g(ab, 0), near_y, far_y, dz0);
  const __m128d c100_c110 = pair(g(ba, 0), g(bb, 0), near_y1, far_y1, dz0);
  const __m128d c001_c011 = pair(g(aa, 1), g(ab, 1), near_y, far_y, dz1);
  const __m128d c101_c111 = pair(g(ba, 1), g(bb, 1), near_y1, far_y1, dz1);
  // fade(t) = ((t * 6 - 15) * t + 10) * (t * t * t), for (fx, fy) and fz.
  const __m128d t = _mm_set_pd(fy, fx);
  const __m128d fades = _mm_mul_pd(
      _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(t, _mm_set1_pd(6.0)), _mm_set1_pd(15.0)), t), _mm_set1_pd(10.0)),
      _mm_mul_pd(_mm_mul_pd(t, t), t));
  const double w = improved_noise_detail::fade(fz);
  const __m128d u = _mm_unpacklo_pd(fades, fades);
  const __m128d v = _mm_unpackhi_pd(fades, fades);
  const auto lerp2 = [](__m128d s, __m128d from, __m128d to) {
    return _mm_add_pd(from, _mm_mul_pd(s, _mm_sub_pd(to, from)));
  };
  const __m128d x00_x10 = lerp2(u, c000_c010, c100_c110);
  const __m128d x01_x11 = lerp2(u, c001_c011, c101_c111);
  const __m128d y0_y1 = lerp2(v, _mm_unpacklo_pd(x00_x10, x01_x11), _mm_unpackhi_pd(x00_x10, x01_x11));
  return improved_noise_detail::lerp(w, _mm_cvtsd_f64(y0_y1), _mm_cvtsd_f64(_mm_unpackhi_pd(y0_y1, y0_y1)));
}

template <bool kInRange = false>
[[gnu::always_inline]] inline double octave(const ImprovedNoise& noise, double x, double y, double z) {
  return octave_impl<false, kInRange>(noise, x, y, z, 0.0, 0.0);
}
[[gnu::always_inline]] inline double smeared_octave(const ImprovedNoise& noise, double x, double y, double z,
                                                    double y_scale, double y_max) {
  return octave_impl<true>(noise, x, y, z, y_scale, y_max);
}

// Below this magnitude of every input coordinate no octave of the noise
// needs the coordinate wrap or the 32-bit check: each scaled coordinate
// stays under 2^23 (so wrapping leaves it alone) and, the offsets being
// small, each cell lies inside the 32-bit range. 0 when nothing is safe.
double unwrapped_reach(const NormalNoise& noise);

// Both octave noises, octave by octave, each sum kept in its own order.
// kInRange: every coordinate is known to be within the unwrapped reach.
template <bool kInRange>
inline double normal_octaves(const NormalNoise& noise, std::size_t count, double x, double y, double z) {
  const auto w = [](double v) { return kInRange ? v : wrap(v); };
  const double x2 = x * kNormalNoiseInputFactor;
  const double y2 = y * kNormalNoiseInputFactor;
  const double z2 = z * kNormalNoiseInputFactor;
  double first = 0.0;
  double second = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const PerlinOctave& o1 = noise.first.octaves[k];
    const PerlinOctave& o2 = noise.second.octaves[k];
    const double v1 = octave<kInRange>(o1.noise, w(x * o1.input_factor), w(y * o1.input_factor), w(z * o1.input_factor));
    const double v2 =
        octave<kInRange>(o2.noise, w(x2 * o2.input_factor), w(y2 * o2.input_factor), w(z2 * o2.input_factor));
    first += (o1.amplitude * v1) * o1.value_factor;
    second += (o2.amplitude * v2) * o2.value_factor;
  }
  return (first + second) * noise.value_factor;
}

// A normal noise; `reach` is the noise's unwrapped_reach (0 always takes
// the checked path).
inline double normal(const NormalNoise& noise, double x, double y, double z, double reach = 0.0) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) [[unlikely]] return normal_noise_sample(noise, x, y, z);
  // NaN fails the comparison and takes the checked path.
  if ((std::fabs(x) < reach) & (std::fabs(y) < reach) & (std::fabs(z) < reach)) {
    return normal_octaves<true>(noise, count, x, y, z);
  }
  return normal_octaves<false>(noise, count, x, y, z);
}

// The blended noise of "old_blended_noise" (block coordinates).
double blended(const BlendedNoise& noise, double x, double y, double z);

}  // namespace vrl::wg::noise_sampling
