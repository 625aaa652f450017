// Sampling a normal noise: both octave noises octave by octave, so that
// their independent work overlaps; each sum is kept in its own order, as
// the game adds it.
#include <cmath>
#include <cstddef>

#include "worldgen_core/noise/improved_noise_avx2.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/simd_support.h"

namespace vrl::wg {
namespace {

// kInRange: every coordinate is known to be within the unwrapped reach.
template <bool kInRange>
double interleaved_octaves(const NormalNoise& noise, std::size_t count, double x, double y, double z) {
  const auto w = [](double v) { return kInRange ? v : wrap_coordinate(v); };
  const double x2 = x * kNormalNoiseInputFactor;
  const double y2 = y * kNormalNoiseInputFactor;
  const double z2 = z * kNormalNoiseInputFactor;
  double first = 0.0;
  double second = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const PerlinOctave& o1 = noise.first.octaves[k];
    const PerlinOctave& o2 = noise.second.octaves[k];
    const double v1 = improved_noise_detail::sample<false, kInRange>(
        o1.noise, w(x * o1.input_factor), w(y * o1.input_factor), w(z * o1.input_factor), 0.0, 0.0);
    const double v2 = improved_noise_detail::sample<false, kInRange>(
        o2.noise, w(x2 * o2.input_factor), w(y2 * o2.input_factor), w(z2 * o2.input_factor), 0.0, 0.0);
    first += (o1.amplitude * v1) * o1.value_factor;
    second += (o2.amplitude * v2) * o2.value_factor;
  }
  return (first + second) * noise.value_factor;
}

// The same loop inside the unwrapped reach, each octave a vector of
// (x, y, z, 0) scaled by its input factor, which the reach keeps finite;
// the two halves' octaves are finished and summed as lanes of one vector.
[[gnu::target("avx2")]] double interleaved_octaves_avx2(const NormalNoise& noise, std::size_t count, double x, double y,
                                                         double z) {
  namespace simd = improved_noise_avx2;
  const __m256d at = simd::position(x, y, z);
  const __m256d stretched = _mm256_mul_pd(at, _mm256_set1_pd(kNormalNoiseInputFactor));
  __m128d sums = _mm_setzero_pd();  // (first, second)
  for (std::size_t k = 0; k < count; ++k) {
    const PerlinOctave& o1 = noise.first.octaves[k];
    const PerlinOctave& o2 = noise.second.octaves[k];
    const __m128d values =
        simd::finish_pair(simd::z_edge_in_range<false>(o1.noise, _mm256_mul_pd(at, _mm256_set1_pd(o1.input_factor)), 0.0, 0.0),
                          simd::z_edge_in_range<false>(o2.noise, _mm256_mul_pd(stretched, _mm256_set1_pd(o2.input_factor)),
                                                       0.0, 0.0));
    const __m128d amplitudes = _mm_set_pd(o2.amplitude, o1.amplitude);
    const __m128d value_factors = _mm_set_pd(o2.value_factor, o1.value_factor);
    sums = _mm_add_pd(sums, _mm_mul_pd(_mm_mul_pd(amplitudes, values), value_factors));
  }
  return (_mm_cvtsd_f64(sums) + _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums))) * noise.value_factor;
}

// Halves of different lengths only arise from hand-built noises.
double separate_halves(const NormalNoise& noise, double x, double y, double z) {
  return (perlin_noise_sample(noise.first, x, y, z) +
          perlin_noise_sample(noise.second, x * kNormalNoiseInputFactor, y * kNormalNoiseInputFactor,
                              z * kNormalNoiseInputFactor)) *
         noise.value_factor;
}

// NaN fails the comparison and takes the checked path.
bool within_reach(const NormalNoise& noise, double x, double y, double z) {
  const double reach = noise.unwrapped_reach;
  return (std::fabs(x) < reach) & (std::fabs(y) < reach) & (std::fabs(z) < reach);
}

}  // namespace

namespace normal_noise_detail {

double sample_baseline(const NormalNoise& noise, double x, double y, double z) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) [[unlikely]] return separate_halves(noise, x, y, z);
  if (within_reach(noise, x, y, z)) return interleaved_octaves<true>(noise, count, x, y, z);
  return interleaved_octaves<false>(noise, count, x, y, z);
}

double sample_avx2(const NormalNoise& noise, double x, double y, double z) {
  const std::size_t count = noise.first.octaves.size();
  if (noise.second.octaves.size() != count) [[unlikely]] return separate_halves(noise, x, y, z);
  // Outside the reach the baseline body runs, so NaN results keep its bits.
  if (!within_reach(noise, x, y, z)) return sample_baseline(noise, x, y, z);
  return interleaved_octaves_avx2(noise, count, x, y, z);
}

}  // namespace normal_noise_detail

double normal_noise_sample(const NormalNoise& noise, double x, double y, double z) {
  return noise_uses_avx2() ? normal_noise_detail::sample_avx2(noise, x, y, z)
                           : normal_noise_detail::sample_baseline(noise, x, y, z);
}

}  // namespace vrl::wg
