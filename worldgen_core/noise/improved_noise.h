#pragma once
// One octave of three-dimensional gradient noise (Perlin's improved noise):
// a shuffled permutation of 0..255 and three random offsets.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "worldgen_core/noise/gradient_table.h"
#include "worldgen_core/random/java_math.h"
#include "worldgen_core/random/random_generator.h"

namespace vrl::wg {

struct ImprovedNoise {
  // The shuffled 0..255, then the same 256 again, so that an entry plus a
  // byte (plus one) indexes it without masking the sum to 8 bits.
  std::array<std::uint8_t, 512> permutation;
  double x_offset;
  double y_offset;
  double z_offset;
};

// Draws three doubles and 256 bounded ints from the generator.
ImprovedNoise create_improved_noise(RandomGenerator& random);

namespace improved_noise_detail {

inline double fade(double t) { return ((t * 6.0 - 15.0) * t + 10.0) * (t * t * t); }
inline double lerp(double t, double a, double b) { return a + t * (b - a); }

// The gradient of every permutation byte (the byte's low four bits pick
// it), so that a byte indexes it without a mask.
inline constexpr auto kGradientOfByte = [] {
  std::array<Gradient, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) table[i] = kGradients[i & 15u];
  return table;
}();

// The permutation bytes of a cell's eight corners, whose low four bits
// pick the gradients: (c000, c010, c001, c011) then the same at x + 1.
struct CornerHashes {
  std::uint8_t byte[8];
};

// `p` is an octave's doubled permutation.
[[gnu::always_inline]] inline CornerHashes corner_hashes(const std::uint8_t* p, std::uint32_t ix, std::uint32_t iy,
                                                         std::uint32_t iz) {
  // Only the low 8 bits of each sum index the permutation; the doubled
  // table takes the sums of two bytes (plus one) as they are. Address-wide
  // sums let the "plus one" ride in the load's displacement.
  const std::size_t x = ix & 255u, y = iy & 255u, z = iz & 255u;
  const std::uint8_t* const a = p + p[x] + y;
  const std::uint8_t* const b = p + p[x + 1] + y;
  const std::uint8_t* const aa = p + a[0] + z;
  const std::uint8_t* const ab = p + a[1] + z;
  const std::uint8_t* const ba = p + b[0] + z;
  const std::uint8_t* const bb = p + b[1] + z;
  return {{aa[0], ab[0], aa[1], ab[1], ba[0], bb[0], ba[1], bb[1]}};
}

[[gnu::always_inline]] inline CornerHashes corner_hashes(const ImprovedNoise& noise, std::uint32_t ix, std::uint32_t iy,
                                                         std::uint32_t iz) {
  return corner_hashes(noise.permutation.data(), ix, iy, iz);
}

// The eight corner gradients of the cell at (ix, iy, iz), blended with the
// fractions; `fy_for_fade` is the unadjusted y fraction. Two corners go per
// vector, each lane doing the game's scalar steps in the game's order:
// (gx*dx + gy*dy) + gz*dz, then the lerps along x, y and z.
[[gnu::always_inline]] inline double sample_cell(const ImprovedNoise& noise, std::int32_t cell_x, std::int32_t cell_y,
                                                 std::int32_t cell_z, double fx, double fy, double fz,
                                                 double fy_for_fade) {
  const CornerHashes h = corner_hashes(noise, static_cast<std::uint32_t>(cell_x), static_cast<std::uint32_t>(cell_y),
                                       static_cast<std::uint32_t>(cell_z));
  const auto g = [&](int corner) -> const double* { return &kGradientOfByte[h.byte[corner]].x; };
  const __m128d near_y = _mm_set_pd(fy, fx);         // (fx, fy)
  const __m128d far_y = _mm_set_pd(fy - 1.0, fx);    // (fx, fy - 1)
  const __m128d near_y1 = _mm_set_pd(fy, fx - 1.0);  // (fx - 1, fy)
  const __m128d far_y1 = _mm_set_pd(fy - 1.0, fx - 1.0);
  const __m128d dz0 = _mm_set1_pd(fz);
  const __m128d dz1 = _mm_set1_pd(fz - 1.0);
  const auto pair = [](const double* g0, const double* g1, __m128d d0, __m128d d1, __m128d dz) {
    const __m128d xy = _mm_hadd_pd(_mm_mul_pd(_mm_loadu_pd(g0), d0), _mm_mul_pd(_mm_loadu_pd(g1), d1));
    const __m128d gz = _mm_loadh_pd(_mm_load_sd(g0 + 2), g1 + 2);
    return _mm_add_pd(xy, _mm_mul_pd(gz, dz));
  };
  const __m128d c000_c010 = pair(g(0), g(1), near_y, far_y, dz0);
  const __m128d c100_c110 = pair(g(4), g(5), near_y1, far_y1, dz0);
  const __m128d c001_c011 = pair(g(2), g(3), near_y, far_y, dz1);
  const __m128d c101_c111 = pair(g(6), g(7), near_y1, far_y1, dz1);
  // fade(t) = ((t * 6 - 15) * t + 10) * (t * t * t), for (fx, fy_for_fade) and fz.
  const __m128d t = _mm_set_pd(fy_for_fade, fx);
  const __m128d fades = _mm_mul_pd(
      _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(t, _mm_set1_pd(6.0)), _mm_set1_pd(15.0)), t), _mm_set1_pd(10.0)),
      _mm_mul_pd(_mm_mul_pd(t, t), t));
  const double w = fade(fz);
  const __m128d u = _mm_unpacklo_pd(fades, fades);
  const __m128d v = _mm_unpackhi_pd(fades, fades);
  const auto lerp2 = [](__m128d s, __m128d from, __m128d to) {
    return _mm_add_pd(from, _mm_mul_pd(s, _mm_sub_pd(to, from)));
  };
  const __m128d x00_x10 = lerp2(u, c000_c010, c100_c110);
  const __m128d x01_x11 = lerp2(u, c001_c011, c101_c111);
  const __m128d y0_y1 = lerp2(v, _mm_unpacklo_pd(x00_x10, x01_x11), _mm_unpackhi_pd(x00_x10, x01_x11));
  return lerp(w, _mm_cvtsd_f64(y0_y1), _mm_cvtsd_f64(_mm_unpackhi_pd(y0_y1, y0_y1)));
}

// Floors whose int32 conversion needs no saturation (NaN fails; -2^31
// itself takes the general path, which handles it too).
[[gnu::always_inline]] inline bool all_fit_int32(double a, double b, double c) {
  return (std::fabs(a) <= 2147483647.0) & (std::fabs(b) <= 2147483647.0) & (std::fabs(c) <= 2147483647.0);
}

// One sample. kSmeared lowers the y fraction of the gradients to a multiple
// of y_scale (the blended noise's octaves); the fade always uses the plain
// fraction. kInRange: the caller knows every cell lies inside the 32-bit
// range, so the saturation check is skipped.
template <bool kSmeared, bool kInRange = false>
[[gnu::always_inline]] inline double sample(const ImprovedNoise& noise, double x, double y, double z, double y_scale,
                                            double y_max) {
  const double sx = x + noise.x_offset;
  const double sy = y + noise.y_offset;
  const double sz = z + noise.z_offset;
  std::int32_t ix, iy, iz;
  double fx, fy, fz;
  const double flx = std::floor(sx);
  const double fly = std::floor(sy);
  const double flz = std::floor(sz);
  if (kInRange || all_fit_int32(flx, fly, flz)) [[likely]] {
    ix = static_cast<std::int32_t>(flx);
    iy = static_cast<std::int32_t>(fly);
    iz = static_cast<std::int32_t>(flz);
    fx = sx - flx;
    fy = sy - fly;
    fz = sz - flz;
  } else {
    // NaN and huge values: the game's saturating conversion.
    ix = floor_to_int32(sx);
    iy = floor_to_int32(sy);
    iz = floor_to_int32(sz);
    fx = sx - ix;
    fy = sy - iy;
    fz = sz - iz;
  }
  double gy = fy;
  if (kSmeared && y_scale != 0.0) {
    const double t = (y_max >= 0.0 && y_max < fy) ? y_max : fy;
    // The game adds the single-precision 1e-7, widened.
    gy = fy - floor_to_int32(t / y_scale + static_cast<double>(1.0e-7f)) * y_scale;
  }
  return sample_cell(noise, ix, iy, iz, fx, gy, fz, fy);
}

}  // namespace improved_noise_detail

// The plain sample, as octave noises take it (no y adjustment).
[[gnu::always_inline]] inline double improved_noise_sample(const ImprovedNoise& noise, double x, double y, double z) {
  return improved_noise_detail::sample<false>(noise, x, y, z, 0.0, 0.0);
}

// With a y scale (nonzero only for the blended noise) the y fraction used
// for the gradients is moved down to a multiple of the scale.
[[gnu::always_inline]] inline double improved_noise_sample(const ImprovedNoise& noise, double x, double y, double z,
                                                           double y_scale, double y_max) {
  return improved_noise_detail::sample<true>(noise, x, y, z, y_scale, y_max);
}

}  // namespace vrl::wg
