// Sampling the blended noise: the main noise picks the blend, then the
// limit noises it needs, octave by octave at the same coordinates.
#include <cmath>

#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/improved_noise_avx2.h"
#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {
namespace {

// The coordinates the octaves scale, and the y adjustment.
struct BlendedInputs {
  double bx, by, bz;  // limit noises
  double gx, gy, gz;  // main noise
  double smear, smear_y;
};

BlendedInputs inputs_of(const BlendedNoise& noise, double x, double y, double z) {
  BlendedInputs in;
  in.bx = x * noise.xz_multiplier;
  in.by = y * noise.y_multiplier;
  in.bz = z * noise.xz_multiplier;
  in.gx = in.bx / noise.xz_factor;
  in.gy = in.by / noise.y_factor;
  in.gz = in.bz / noise.xz_factor;
  in.smear = noise.y_multiplier * noise.smear_scale_multiplier;
  in.smear_y = in.smear / noise.y_factor;
  return in;
}

double limits_blend(double blend, double low, double high) {
  const double low_limit = low / 512.0;
  const double high_limit = high / 512.0;
  if (blend < 0.0) return low_limit / 128.0;
  if (blend > 1.0) return high_limit / 128.0;
  return (low_limit + blend * (high_limit - low_limit)) / 128.0;
}

// Below 2^80 in magnitude a coordinate wraps into +-2^25 without the
// clamp of the period count, so every octave cell fits in 32 bits; the
// adjustment stays finite, so no NaN arises whose bits could depend on
// operand order.
bool all_octaves_in_range(const BlendedInputs& in) {
  constexpr double kLimit = 1208925819614629174706176.0;  // 2^80
  bool ok = true;
  for (const double v : {in.bx, in.by, in.bz, in.gx, in.gy, in.gz, in.smear, in.smear_y}) ok &= std::fabs(v) < kLimit;
  return ok;
}

// wrap_coordinate on each lane without the clamp, which the range check
// makes idle; below 2^23 the period count is 0 and the lane is unchanged.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d wrap_in_range(__m256d v) {
  constexpr double kPeriod = 33554432.0;
  const __m256d k = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(1.0 / kPeriod)), _mm256_set1_pd(0.5)),
                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  return _mm256_sub_pd(v, _mm256_mul_pd(k, _mm256_set1_pd(kPeriod)));
}

// Dividing by f = 2^-rank is multiplying by 2^rank: both round the same
// exact value.
[[gnu::target("avx2")]] double sample_in_range_avx2(const BlendedNoise& noise, const BlendedInputs& in) {
  namespace simd = improved_noise_avx2;
  const __m256d main_at = simd::position(in.gx, in.gy, in.gz);
  double main_sum = 0.0;
  double f = 1.0;
  double inverse_f = 1.0;
  for (int rank = 0; rank < 8; ++rank) {
    const int slot = noise.main_by_rank[rank];
    if (slot >= 0) {
      const __m256d at = wrap_in_range(_mm256_mul_pd(main_at, _mm256_set1_pd(f)));
      main_sum += simd::sample<true, true>(noise.main_noise.octaves[slot].noise, at, in.smear_y * f, in.gy * f) * inverse_f;
    }
    f *= 0.5;
    inverse_f *= 2.0;
  }
  const double blend = (main_sum / 10.0 + 1.0) / 2.0;
  const bool only_max = blend >= 1.0;
  const bool only_min = blend <= 0.0;

  const __m256d limit_at = simd::position(in.bx, in.by, in.bz);
  double low = 0.0;
  double high = 0.0;
  f = 1.0;
  inverse_f = 1.0;
  for (int rank = 0; rank < 16; ++rank) {
    const __m256d at = wrap_in_range(_mm256_mul_pd(limit_at, _mm256_set1_pd(f)));
    const double y_scale = in.smear * f;
    const double y_max = in.by * f;
    const int min_slot = only_max ? -1 : noise.min_limit_by_rank[rank];
    const int max_slot = only_min ? -1 : noise.max_limit_by_rank[rank];
    if (min_slot >= 0 && max_slot >= 0) {
      // Both limits: their last lerps share one vector.
      const __m128d values =
          simd::finish_pair(simd::z_edge_in_range<true>(noise.min_limit_noise.octaves[min_slot].noise, at, y_scale, y_max),
                            simd::z_edge_in_range<true>(noise.max_limit_noise.octaves[max_slot].noise, at, y_scale, y_max));
      low += _mm_cvtsd_f64(values) * inverse_f;
      high += _mm_cvtsd_f64(_mm_unpackhi_pd(values, values)) * inverse_f;
    } else if (min_slot >= 0) {
      low += simd::sample<true, true>(noise.min_limit_noise.octaves[min_slot].noise, at, y_scale, y_max) * inverse_f;
    } else if (max_slot >= 0) {
      high += simd::sample<true, true>(noise.max_limit_noise.octaves[max_slot].noise, at, y_scale, y_max) * inverse_f;
    }
    f *= 0.5;
    inverse_f *= 2.0;
  }
  return limits_blend(blend, low, high);
}

}  // namespace

namespace blended_noise_detail {

double sample_baseline(const BlendedNoise& noise, double x, double y, double z) {
  const BlendedInputs in = inputs_of(noise, x, y, z);
  double main_sum = 0.0;
  double f = 1.0;
  for (int rank = 0; rank < 8; ++rank) {
    const int slot = noise.main_by_rank[rank];
    if (slot >= 0) {
      main_sum += improved_noise_sample(noise.main_noise.octaves[slot].noise, wrap_coordinate(in.gx * f),
                                        wrap_coordinate(in.gy * f), wrap_coordinate(in.gz * f), in.smear_y * f, in.gy * f) /
                  f;
    }
    f *= 0.5;
  }
  const double blend = (main_sum / 10.0 + 1.0) / 2.0;
  // NaN samples both limits, as the game's tests do.
  const bool only_max = blend >= 1.0;
  const bool only_min = blend <= 0.0;

  double low = 0.0;
  double high = 0.0;
  f = 1.0;
  for (int rank = 0; rank < 16; ++rank) {
    const double sx = wrap_coordinate(in.bx * f);
    const double sy = wrap_coordinate(in.by * f);
    const double sz = wrap_coordinate(in.bz * f);
    const double y_scale = in.smear * f;
    const double y_max = in.by * f;
    if (!only_max) {
      const int slot = noise.min_limit_by_rank[rank];
      if (slot >= 0) low += improved_noise_sample(noise.min_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    if (!only_min) {
      const int slot = noise.max_limit_by_rank[rank];
      if (slot >= 0) high += improved_noise_sample(noise.max_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    f *= 0.5;
  }
  return limits_blend(blend, low, high);
}

double sample_avx2(const BlendedNoise& noise, double x, double y, double z) {
  const BlendedInputs in = inputs_of(noise, x, y, z);
  if (!all_octaves_in_range(in)) [[unlikely]] return sample_baseline(noise, x, y, z);
  return sample_in_range_avx2(noise, in);
}

}  // namespace blended_noise_detail

double blended_noise_sample(const BlendedNoise& noise, double x, double y, double z) {
  return noise_uses_avx2() ? blended_noise_detail::sample_avx2(noise, x, y, z)
                           : blended_noise_detail::sample_baseline(noise, x, y, z);
}

}  // namespace vrl::wg
