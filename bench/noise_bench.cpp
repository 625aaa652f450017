// Cost per sample of the noises, on one core, over a spread of positions
// (never one repeated point, so caches and branches see realistic input).
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/end_islands.h"
#include "worldgen_core/noise/improved_noise.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/perlin_noise.h"
#include "worldgen_core/noise/simd_support.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace {

using namespace vrl::wg;

constexpr std::int64_t kSeed = 1234567;
// minecraft:continentalness of the vanilla data.
constexpr int kContinentalnessFirstOctave = -9;
const std::vector<double> kContinentalnessAmplitudes = {1, 1, 2, 2, 2, 1, 1, 1, 1};

struct Position {
  double x, y, z;
};

// 4096 block positions spread over ±30000 horizontally and the overworld's
// height, drawn from a fixed generator.
const std::vector<Position>& positions() {
  static const std::vector<Position> list = [] {
    XoroshiroRandomSource random = xoroshiro_from_seed(42);
    std::vector<Position> out(4096);
    for (Position& p : out) {
      p.x = std::floor(random.next_double() * 60000.0 - 30000.0);
      p.y = std::floor(random.next_double() * 384.0 - 64.0);
      p.z = std::floor(random.next_double() * 60000.0 - 30000.0);
    }
    return out;
  }();
  return list;
}

template <typename Sample>
void run(benchmark::State& state, Sample sample) {
  const std::vector<Position>& list = positions();
  std::size_t i = 0;
  for (auto _ : state) {
    const Position& p = list[i];
    benchmark::DoNotOptimize(sample(p));
    i = (i + 1) & (list.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// One octave at the scale of continentalness' lowest octave (2^-9), with
// fractional coordinates as an octave loop passes them.
void BM_ImprovedNoiseOctave(benchmark::State& state) {
  RandomGenerator random = xoroshiro_from_seed(kSeed);
  const ImprovedNoise noise = create_improved_noise(random);
  run(state, [&](const Position& p) { return improved_noise_sample(noise, p.x * 0.013, p.y * 0.013, p.z * 0.013); });
}
BENCHMARK(BM_ImprovedNoiseOctave);

void BM_PerlinNoiseContinentalness(benchmark::State& state) {
  RandomGenerator random = derive_positional_factory(kSeed, false).from_hash_of("minecraft:continentalness");
  const PerlinNoise noise = *create_perlin_noise(random, kContinentalnessFirstOctave, kContinentalnessAmplitudes);
  run(state, [&](const Position& p) { return perlin_noise_sample(noise, p.x * 0.25, p.y * 0.0, p.z * 0.25); });
}
BENCHMARK(BM_PerlinNoiseContinentalness);

void BM_NormalNoiseContinentalness(benchmark::State& state) {
  RandomGenerator random = derive_positional_factory(kSeed, false).from_hash_of("minecraft:continentalness");
  const NormalNoiseHandle noise = *create_normal_noise(random, kContinentalnessFirstOctave, kContinentalnessAmplitudes);
  run(state, [&](const Position& p) { return normal_noise_sample(*noise, p.x * 0.25, p.y * 0.0, p.z * 0.25); });
}
BENCHMARK(BM_NormalNoiseContinentalness);

// The body a machine with AVX2 but without AVX-512 takes.
void BM_NormalNoiseContinentalnessAvx2(benchmark::State& state) {
  if (!cpu_has_avx2()) {
    state.SkipWithError("this machine has no AVX2");
    return;
  }
  RandomGenerator random = derive_positional_factory(kSeed, false).from_hash_of("minecraft:continentalness");
  const NormalNoiseHandle noise = *create_normal_noise(random, kContinentalnessFirstOctave, kContinentalnessAmplitudes);
  run(state,
      [&](const Position& p) { return normal_noise_detail::sample_avx2(*noise, p.x * 0.25, p.y * 0.0, p.z * 0.25); });
}
BENCHMARK(BM_NormalNoiseContinentalnessAvx2);

// The body a machine without AVX2 takes.
void BM_NormalNoiseContinentalnessBaseline(benchmark::State& state) {
  RandomGenerator random = derive_positional_factory(kSeed, false).from_hash_of("minecraft:continentalness");
  const NormalNoiseHandle noise = *create_normal_noise(random, kContinentalnessFirstOctave, kContinentalnessAmplitudes);
  run(state, [&](const Position& p) {
    return normal_noise_detail::sample_baseline(*noise, p.x * 0.25, p.y * 0.0, p.z * 0.25);
  });
}
BENCHMARK(BM_NormalNoiseContinentalnessBaseline);

// minecraft:offset, each sample at a position moved by the value before
// it, as a shifted noise's position depends on its shift noises: the time
// of one sample from start to end rather than of many overlapping ones.
void BM_NormalNoiseOffsetChained(benchmark::State& state) {
  RandomGenerator random = derive_positional_factory(kSeed, false).from_hash_of("minecraft:offset");
  const NormalNoiseHandle noise = *create_normal_noise(random, -3, {1, 1, 1, 0});
  const std::vector<Position>& list = positions();
  std::size_t i = 0;
  double value = 0.0;
  for (auto _ : state) {
    const Position& p = list[i];
    value = normal_noise_sample(*noise, p.x + value, p.y, p.z);
    i = (i + 1) & (list.size() - 1);
  }
  benchmark::DoNotOptimize(value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalNoiseOffsetChained);

// Overworld parameters: xz and y scale 1, xz factor 80, y factor 160, smear 8.
BlendedNoise overworld_blended_noise() {
  RandomGenerator random = derive_positional_factory(kSeed, false).from_hash_of("minecraft:terrain");
  return create_blended_noise(random, 1.0, 1.0, 80.0, 160.0, 8.0);
}

void BM_BlendedNoiseOverworld(benchmark::State& state) {
  const BlendedNoise noise = overworld_blended_noise();
  run(state, [&](const Position& p) { return blended_noise_sample(noise, p.x, p.y, p.z); });
}
BENCHMARK(BM_BlendedNoiseOverworld);

// The body a machine without AVX2 takes.
void BM_BlendedNoiseOverworldBaseline(benchmark::State& state) {
  const BlendedNoise noise = overworld_blended_noise();
  run(state, [&](const Position& p) { return blended_noise_detail::sample_baseline(noise, p.x, p.y, p.z); });
}
BENCHMARK(BM_BlendedNoiseOverworldBaseline);

// One End islands value: up to 625 simplex samples around the cell, so
// callers should keep it per cell. Positions beyond the main island.
void BM_EndIslandsValue(benchmark::State& state) {
  const SimplexNoiseHandle noise = create_end_islands_noise(kSeed);
  run(state, [&](const Position& p) {
    return end_islands_value(*noise, static_cast<std::int32_t>(p.x) + 2000, static_cast<std::int32_t>(p.z) - 2000);
  });
}
BENCHMARK(BM_EndIslandsValue);

}  // namespace
