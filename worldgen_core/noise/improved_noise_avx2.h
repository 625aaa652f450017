#pragma once
// One improved-noise octave with four corners per AVX2 vector. Include only
// from code compiled for AVX2 (functions with the avx2 target attribute),
// reached after a run-time check. Every lane does the scalar steps of
// improved_noise.h in the same order, with separate multiplies and adds,
// so each value has the same bits as the baseline path.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "worldgen_core/noise/improved_noise.h"

namespace vrl::wg::improved_noise_avx2 {

#define VRL_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// (x, y, z) with a fourth lane of zero.
VRL_AVX2 __m256d position(double x, double y, double z) { return _mm256_set_pd(0.0, z, y, x); }

// The three offsets lie side by side: one masked load, the fourth lane +0.
VRL_AVX2 __m256d offsets_of(const ImprovedNoise& noise) {
  static_assert(offsetof(ImprovedNoise, y_offset) == offsetof(ImprovedNoise, x_offset) + sizeof(double) &&
                offsetof(ImprovedNoise, z_offset) == offsetof(ImprovedNoise, y_offset) + sizeof(double));
  return _mm256_maskload_pd(&noise.x_offset, _mm256_set_epi64x(0, -1, -1, -1));
}

// The gradient row of a permutation byte, (gx, gy, gz, 0). Times
// (dx, dy, dz, -0) its last product is -0, which leaves any sum it joins
// unchanged. The 16-row table keeps 512 bytes in cache, not 8 KB.
VRL_AVX2 __m256d gradient_row(std::uint32_t byte) { return _mm256_loadu_pd(&kGradients[byte & 15u].x); }

// Four dots (gx*dx + gy*dy) + gz*dz from their products, in corner order.
VRL_AVX2 __m256d dots(__m256d p0, __m256d p1, __m256d p2, __m256d p3) {
  const __m256d h01 = _mm256_hadd_pd(p0, p1);  // (xy0, xy1, z0, z1)
  const __m256d h23 = _mm256_hadd_pd(p2, p3);  // (xy2, xy3, z2, z3)
  return _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20), _mm256_permute2f128_pd(h01, h23, 0x31));
}

using improved_noise_detail::CornerHashes;

VRL_AVX2 CornerHashes corner_hashes(const ImprovedNoise& noise, __m128i cell) {
  return improved_noise_detail::corner_hashes(noise, static_cast<std::uint32_t>(_mm_cvtsi128_si32(cell)),
                                              static_cast<std::uint32_t>(_mm_extract_epi32(cell, 1)),
                                              static_cast<std::uint32_t>(_mm_extract_epi32(cell, 2)));
}

// A cell blended along x and y: the values at its two z faces and the z
// fade, for the last lerp.
struct ZEdge {
  __m128d faces;  // (y0, y1)
  double w;
};

// The cell of the corner hashes `h` at the fractions `d` (lane 1 already
// lowered for the gradients, lane 3 -0 so that it adds nothing); `fade_t`
// holds the fractions the fade sees.
VRL_AVX2 ZEdge cell_z_edge(const CornerHashes& h, __m256d d, __m256d fade_t) {
  // -0 - 0 stays -0 in the last lane.
  const __m256d d1 = _mm256_sub_pd(d, _mm256_set_pd(0.0, 1.0, 1.0, 1.0));
  // Lane masks pick the far offset (f - 1) per axis: bit 0 x, 1 y, 2 z.
  const __m256d x0y0z0 = d;
  const __m256d x0y1z0 = _mm256_blend_pd(d, d1, 0b0010);
  const __m256d x0y0z1 = _mm256_blend_pd(d, d1, 0b0100);
  const __m256d x0y1z1 = _mm256_blend_pd(d, d1, 0b0110);
  const __m256d x1y0z0 = _mm256_blend_pd(d, d1, 0b0001);
  const __m256d x1y1z0 = _mm256_blend_pd(d, d1, 0b0011);
  const __m256d x1y0z1 = _mm256_blend_pd(d, d1, 0b0101);
  const __m256d x1y1z1 = d1;
  // (c000, c010, c001, c011) and the same corners at x + 1.
  const __m256d near_x = dots(_mm256_mul_pd(gradient_row(h.byte[0]), x0y0z0), _mm256_mul_pd(gradient_row(h.byte[1]), x0y1z0),
                              _mm256_mul_pd(gradient_row(h.byte[2]), x0y0z1), _mm256_mul_pd(gradient_row(h.byte[3]), x0y1z1));
  const __m256d far_x = dots(_mm256_mul_pd(gradient_row(h.byte[4]), x1y0z0), _mm256_mul_pd(gradient_row(h.byte[5]), x1y1z0),
                             _mm256_mul_pd(gradient_row(h.byte[6]), x1y0z1), _mm256_mul_pd(gradient_row(h.byte[7]), x1y1z1));
  // fade(t) = ((t * 6 - 15) * t + 10) * (t * t * t) for the three fractions.
  const __m256d fades = _mm256_mul_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(fade_t, _mm256_set1_pd(6.0)), _mm256_set1_pd(15.0)), fade_t),
                    _mm256_set1_pd(10.0)),
      _mm256_mul_pd(_mm256_mul_pd(fade_t, fade_t), fade_t));
  const __m256d u = _mm256_permute4x64_pd(fades, 0b00000000);
  // (x00, x10, x01, x11)
  const __m256d along_x = _mm256_add_pd(near_x, _mm256_mul_pd(u, _mm256_sub_pd(far_x, near_x)));
  const __m128d x_z0 = _mm256_castpd256_pd128(along_x);   // (x00, x10)
  const __m128d x_z1 = _mm256_extractf128_pd(along_x, 1);  // (x01, x11)
  const __m128d from = _mm_unpacklo_pd(x_z0, x_z1);       // (x00, x01)
  const __m128d to = _mm_unpackhi_pd(x_z0, x_z1);         // (x10, x11)
  const __m128d fades_lo = _mm256_castpd256_pd128(fades);
  const __m128d v = _mm_unpackhi_pd(fades_lo, fades_lo);
  const __m128d along_y = _mm_add_pd(from, _mm_mul_pd(v, _mm_sub_pd(to, from)));  // (y0, y1)
  return {along_y, _mm_cvtsd_f64(_mm256_extractf128_pd(fades, 1))};
}

VRL_AVX2 double finish(const ZEdge& edge) {
  return improved_noise_detail::lerp(edge.w, _mm_cvtsd_f64(edge.faces), _mm_cvtsd_f64(_mm_unpackhi_pd(edge.faces, edge.faces)));
}

// Two cells, (first, second): the last lerp of both in one vector.
VRL_AVX2 __m128d finish_pair(const ZEdge& first, const ZEdge& second) {
  const __m128d y0 = _mm_unpacklo_pd(first.faces, second.faces);
  const __m128d y1 = _mm_unpackhi_pd(first.faces, second.faces);
  return _mm_add_pd(y0, _mm_mul_pd(_mm_set_pd(second.w, first.w), _mm_sub_pd(y1, y0)));
}

// The cell of a sample at `input` (x, y, z, 0), already wrapped, whose
// floors are known to fit in 32 bits. kSmeared lowers the y fraction of
// the gradients as improved_noise_detail::sample does.
template <bool kSmeared>
VRL_AVX2 ZEdge z_edge_in_range(const ImprovedNoise& noise, __m256d input, double y_scale, double y_max) {
  const __m256d s = _mm256_add_pd(input, offsets_of(noise));
  const __m256d floored = _mm256_round_pd(s, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  // The last lane becomes -0: 0 - 0 is +0, so flip its sign.
  const __m256d fractions = _mm256_or_pd(_mm256_sub_pd(s, floored), _mm256_set_pd(-0.0, 0.0, 0.0, 0.0));
  const CornerHashes hashes = corner_hashes(noise, _mm256_cvttpd_epi32(floored));
  if constexpr (kSmeared) {
    // From a y scale of 2 up, t / y_scale + 1e-7 stays below 1 for every t
    // in [0, 1] (the fraction may round up to 1): the lowering is
    // 0 * y_scale = +0, which leaves the fraction as it is, so the
    // division is skipped.
    if (y_scale != 0.0 && !(y_scale >= 2.0)) {
      const double fy = _mm_cvtsd_f64(_mm_unpackhi_pd(_mm256_castpd256_pd128(fractions), _mm256_castpd256_pd128(fractions)));
      const double t = (y_max >= 0.0 && y_max < fy) ? y_max : fy;
      const double gy = fy - floor_to_int32(t / y_scale + static_cast<double>(1.0e-7f)) * y_scale;
      return cell_z_edge(hashes, _mm256_blend_pd(fractions, _mm256_set1_pd(gy), 0b0010), fractions);
    }
  }
  return cell_z_edge(hashes, fractions, fractions);
}

// One sample at `input` (x, y, z, 0), already wrapped, as
// improved_noise_detail::sample<kSmeared, kInRange> gives it.
template <bool kSmeared, bool kInRange>
VRL_AVX2 double sample(const ImprovedNoise& noise, __m256d input, double y_scale, double y_max) {
  if constexpr (!kInRange) {
    // NaN and cells beyond the 32-bit range take the scalar path, which
    // saturates as the game does.
    const __m256d floored = _mm256_round_pd(_mm256_add_pd(input, offsets_of(noise)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), floored);
    const __m256d fits = _mm256_cmp_pd(magnitude, _mm256_set1_pd(2147483647.0), _CMP_LE_OQ);
    if ((_mm256_movemask_pd(fits) & 0b0111) != 0b0111) [[unlikely]] {
      alignas(32) double in[4];
      _mm256_store_pd(in, input);
      return improved_noise_detail::sample<kSmeared>(noise, in[0], in[1], in[2], y_scale, y_max);
    }
  }
  return finish(z_edge_in_range<kSmeared>(noise, input, y_scale, y_max));
}

#undef VRL_AVX2

}  // namespace vrl::wg::improved_noise_avx2
