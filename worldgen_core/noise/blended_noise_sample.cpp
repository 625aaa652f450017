// Sampling the blended noise: the main noise picks the blend, then the
// limit noises it needs, octave by octave at the same coordinates.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/improved_noise_lanes_avx2.h"
#include "worldgen_core/noise/improved_noise_lanes_avx512.h"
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

// The weighted values of a group's lanes: each lane's octave sampled at
// (x, y, z) * f, its y fraction lowered by smear * f below y * f, times
// 1 / f. Dividing by f = 2^-rank is multiplying by 2^rank: both round the
// same exact value. Lane l's octave is in `even` for even l, else `odd`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d weighted_values(const BlendedOctaveGroup& group,
                                                                           const PerlinNoise& even,
                                                                           const PerlinNoise& odd, double x, double y,
                                                                           double z, double smear) {
  namespace lanes = improved_noise_lanes;
  const __m256d f = lanes::lanes_of(group.lanes.input_factor);
  const auto permutation = [&](std::size_t lane) {
    return (lane % 2 == 0 ? even : odd).octaves[group.slot[lane]].noise.permutation.data();
  };
  const std::array<const std::uint8_t*, 4> permutations = {permutation(0), permutation(1), permutation(2),
                                                           permutation(3)};
  const __m256d y_max = _mm256_mul_pd(_mm256_set1_pd(y), f);
  const __m256d at_x = lanes::wrap_lanes(_mm256_mul_pd(_mm256_set1_pd(x), f));
  const __m256d at_z = lanes::wrap_lanes(_mm256_mul_pd(_mm256_set1_pd(z), f));
  const __m256d values = lanes::sample<true>(group.lanes, permutations, at_x, lanes::wrap_lanes(y_max), at_z,
                                             _mm256_mul_pd(_mm256_set1_pd(smear), f), y_max);
  return _mm256_mul_pd(values, lanes::lanes_of(group.lanes.amplitude));
}

// The groups' lanes added one by one to `sum`, in lane order.
[[gnu::target("avx2")]] double sum_of_groups(const std::vector<BlendedOctaveGroup>& groups, const PerlinNoise& noise,
                                             double x, double y, double z, double smear) {
  double sum = 0.0;
  for (const BlendedOctaveGroup& group : groups) {
    alignas(32) double weighted[4];
    _mm256_store_pd(weighted, weighted_values(group, noise, noise, x, y, z, smear));
    for (std::size_t lane = 0; lane < group.count; ++lane) sum += weighted[lane];
  }
  return sum;
}

[[gnu::target("avx2")]] double sample_in_range_avx2(const BlendedNoise& noise, const BlendedInputs& in) {
  const double main_sum = sum_of_groups(noise.main_groups, noise.main_noise, in.gx, in.gy, in.gz, in.smear_y);
  const double blend = (main_sum / 10.0 + 1.0) / 2.0;
  // NaN samples both limits, as the game's tests do.
  if (blend >= 1.0) {
    return limits_blend(blend, 0.0,
                        sum_of_groups(noise.max_limit_groups, noise.max_limit_noise, in.bx, in.by, in.bz, in.smear));
  }
  if (blend <= 0.0) {
    return limits_blend(
        blend, sum_of_groups(noise.min_limit_groups, noise.min_limit_noise, in.bx, in.by, in.bz, in.smear), 0.0);
  }
  // Both limits: lanes (min, max, min, max), added to (low, high) a pair
  // at a time.
  __m128d sums = _mm_setzero_pd();
  for (const BlendedOctaveGroup& group : noise.limit_pair_groups) {
    const __m256d weighted =
        weighted_values(group, noise.min_limit_noise, noise.max_limit_noise, in.bx, in.by, in.bz, in.smear);
    sums = _mm_add_pd(sums, _mm256_castpd256_pd128(weighted));
    if (group.count == 4) sums = _mm_add_pd(sums, _mm256_extractf128_pd(weighted, 1));
  }
  return limits_blend(blend, _mm_cvtsd_f64(sums), _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums)));
}

// weighted_values for the eight lanes of a wide group.
[[VRL_AVX512_TARGET, gnu::always_inline]] inline __m512d wide_weighted_values(const WideBlendedOctaveGroup& group,
                                                                              const std::uint8_t* tables, double x,
                                                                              double y, double z, double smear) {
  namespace lanes = improved_noise_wide_lanes;
  const WideOctaveLanes& octaves = group.octaves.lanes;
  const __m512d f = lanes::lanes_of(octaves.input_factor);
  const __m512d y_max = _mm512_mul_pd(_mm512_set1_pd(y), f);
  const __m512d at_x = lanes::wrap_lanes(_mm512_mul_pd(_mm512_set1_pd(x), f));
  const __m512d at_z = lanes::wrap_lanes(_mm512_mul_pd(_mm512_set1_pd(z), f));
  const __m512d values =
      lanes::sample<true>(octaves, {tables, &group.octaves.permutation_at}, at_x, lanes::wrap_lanes(y_max), at_z,
                          _mm512_mul_pd(_mm512_set1_pd(smear), f), y_max);
  return _mm512_mul_pd(values, lanes::lanes_of(octaves.amplitude));
}

[[VRL_AVX512_TARGET]] double wide_sum_of_groups(const std::vector<WideBlendedOctaveGroup>& groups,
                                                const std::uint8_t* tables, double x, double y, double z,
                                                double smear) {
  double sum = 0.0;
  for (const WideBlendedOctaveGroup& group : groups) {
    alignas(64) double weighted[8];
    _mm512_store_pd(weighted, wide_weighted_values(group, tables, x, y, z, smear));
    for (std::size_t lane = 0; lane < group.count; ++lane) sum += weighted[lane];
  }
  return sum;
}

// sample_in_range_avx2 with the wide groups.
[[VRL_AVX512_TARGET]] double sample_in_range_avx512(const BlendedNoise& noise, const BlendedInputs& in) {
  namespace lanes = improved_noise_wide_lanes;
  const auto* tables = reinterpret_cast<const std::uint8_t*>(noise.wide_permutations.data());
  const double main_sum = wide_sum_of_groups(noise.wide_main_groups, tables, in.gx, in.gy, in.gz, in.smear_y);
  const double blend = (main_sum / 10.0 + 1.0) / 2.0;
  // NaN samples both limits, as the game's tests do.
  if (blend >= 1.0) {
    return limits_blend(blend, 0.0,
                        wide_sum_of_groups(noise.wide_max_limit_groups, tables, in.bx, in.by, in.bz, in.smear));
  }
  if (blend <= 0.0) {
    return limits_blend(blend, wide_sum_of_groups(noise.wide_min_limit_groups, tables, in.bx, in.by, in.bz, in.smear),
                        0.0);
  }
  // Both limits: lanes (min, max, min, max, ...), added to (low, high) a
  // pair at a time.
  __m128d sums = _mm_setzero_pd();
  for (const WideBlendedOctaveGroup& group : noise.wide_limit_pair_groups) {
    const __m512d weighted = wide_weighted_values(group, tables, in.bx, in.by, in.bz, in.smear);
    sums = _mm_add_pd(sums, lanes::lane_pair<0>(weighted));
    if (group.count > 2) sums = _mm_add_pd(sums, lanes::lane_pair<1>(weighted));
    if (group.count > 4) sums = _mm_add_pd(sums, lanes::lane_pair<2>(weighted));
    if (group.count > 6) sums = _mm_add_pd(sums, lanes::lane_pair<3>(weighted));
  }
  return limits_blend(blend, _mm_cvtsd_f64(sums), _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums)));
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
      main_sum +=
          improved_noise_sample(noise.main_noise.octaves[slot].noise, wrap_coordinate(in.gx * f),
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
      if (slot >= 0)
        low += improved_noise_sample(noise.min_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    if (!only_min) {
      const int slot = noise.max_limit_by_rank[rank];
      if (slot >= 0)
        high += improved_noise_sample(noise.max_limit_noise.octaves[slot].noise, sx, sy, sz, y_scale, y_max) / f;
    }
    f *= 0.5;
  }
  return limits_blend(blend, low, high);
}

double sample_avx2(const BlendedNoise& noise, double x, double y, double z) {
  const BlendedInputs in = inputs_of(noise, x, y, z);
  // Without groups (limit noises of different ranks) the baseline runs.
  if (!all_octaves_in_range(in) || noise.limit_pair_groups.empty()) [[unlikely]]
    return sample_baseline(noise, x, y, z);
  return sample_in_range_avx2(noise, in);
}

double sample_avx512(const BlendedNoise& noise, double x, double y, double z) {
  const BlendedInputs in = inputs_of(noise, x, y, z);
  if (!all_octaves_in_range(in) || noise.wide_limit_pair_groups.empty()) [[unlikely]]
    return sample_baseline(noise, x, y, z);
  return sample_in_range_avx512(noise, in);
}

}  // namespace blended_noise_detail

double blended_noise_sample(const BlendedNoise& noise, double x, double y, double z) {
  if (noise_uses_avx512()) return blended_noise_detail::sample_avx512(noise, x, y, z);
  return noise_uses_avx2() ? blended_noise_detail::sample_avx2(noise, x, y, z)
                           : blended_noise_detail::sample_baseline(noise, x, y, z);
}

}  // namespace vrl::wg
