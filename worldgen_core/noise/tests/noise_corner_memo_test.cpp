// Runs of samples that share a corner memo against the same samples taken
// alone, bit for bit, in every vector body the machine has: a memo may only
// save hashing, never change a value.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/simd_support.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

struct Position {
  double x, y, z;
};

// A row: `length` positions from the start, each a step further; the
// position at `nan_at` (if any) has a NaN y.
struct Row {
  const char* what;
  Position start;
  Position step;
  int length;
  int nan_at = -1;
};

std::vector<Position> positions_of(const Row& row) {
  std::vector<Position> out;
  for (int i = 0; i < row.length; ++i) {
    const double y = i == row.nan_at ? std::numeric_limits<double>::quiet_NaN() : row.start.y + row.step.y * i;
    out.push_back({row.start.x + row.step.x * i, y, row.start.z + row.step.z * i});
  }
  return out;
}

// Rows as the climate noises see them (quart steps, z drifting as a shifted
// input drifts), rows whose every step changes cell, rows beyond the
// unwrapped reach, and a row with NaN in its middle (the baseline body
// takes that sample; the run must carry on correctly after it).
std::vector<Row> rows_for(const NormalNoise& noise) {
  const double far = noise.unwrapped_reach * 1.5;
  return {
      {"256 quarts across zero", {-128.0, 16.0, -3.5}, {1.0, 0.0, 0.013}, 256},
      {"256 quarts, negative", {-70000.0, -64.0, -123456.75}, {1.0, 0.0, -0.031}, 256},
      {"one position", {1000.25, 0.0, 77.0}, {1.0, 0.0, 0.0}, 1},
      {"odd length over lattice edges", {-0.5, 0.0, -0.5}, {0.25, 0.125, 0.0}, 7},
      {"every step a new cell", {12345.0, 64.0, -9876.0}, {4.0, -1.0, -0.5}, 255},
      {"back and forth in z", {3.0, 0.0, 1.0}, {0.0, 0.0, -0.75}, 33},
      {"beyond the unwrapped reach", {far, 0.0, -far}, {3.0, 0.0, 1.0}, 64},
      {"NaN in the middle", {5.0, 0.0, 5.0}, {0.5, 0.0, 0.25}, 9, 4},
  };
}

using AloneSample = std::function<double(const NormalNoise&, double, double, double)>;
using MemoSample = std::function<double(const NormalNoise&, double, double, double, NoiseCornerMemo&)>;

NormalNoiseHandle make_noise(bool legacy, int first_octave, const std::vector<double>& amplitudes) {
  RandomGenerator random = derive_positional_factory(1234, legacy).from_hash_of("minecraft:row");
  Result<NormalNoiseHandle> noise = legacy ? create_legacy_normal_noise(random, first_octave, amplitudes)
                                           : create_normal_noise(random, first_octave, amplitudes);
  EXPECT_TRUE(noise.has_value());
  return *noise;
}

// The octave lists of the vector bodies' lane layouts: one octave, two (a
// legacy pair), three with gaps, four, five (one entry and a bit), eight
// and the nine of continentalness, at frequencies from coarse to fine.
std::vector<NormalNoiseHandle> noises() {
  return {make_noise(false, -4, {1}),
          make_noise(true, -7, {1, 1}),
          make_noise(false, -3, {0, 1, 0, 0.5, 2}),
          make_noise(false, -10, {1.5, 0, 1, 0, 0, 0}),
          make_noise(false, -9, {1, 1, 0, 1, 1}),
          make_noise(false, 2, {1, 1, 1, 1, 1}),
          make_noise(false, -8, {1, 1, 1, 1, 1, 1, 1, 1}),
          make_noise(false, -9, {1, 1, 2, 2, 2, 1, 1, 1, 1})};
}

void expect_runs_agree(const AloneSample& alone, const MemoSample& with_memo) {
  int index = 0;
  for (const NormalNoiseHandle& noise : noises()) {
    SCOPED_TRACE("noise " + std::to_string(index++));
    // One memo for all rows: a row starts where the last one ended.
    NoiseCornerMemo memo;
    for (const Row& row : rows_for(*noise)) {
      SCOPED_TRACE(row.what);
      int differing = 0;
      for (const Position& p : positions_of(row)) {
        const double expected = alone(*noise, p.x, p.y, p.z);
        const double actual = with_memo(*noise, p.x, p.y, p.z, memo);
        if (std::bit_cast<std::uint64_t>(expected) != std::bit_cast<std::uint64_t>(actual) && ++differing <= 3) {
          ADD_FAILURE() << "at (" << p.x << ", " << p.y << ", " << p.z << "): alone " << expected << ", with memo "
                        << actual;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

// One memo handed from noise to noise forgets the last noise's corners.
void expect_memo_follows_its_noise(const AloneSample& alone, const MemoSample& with_memo) {
  const NormalNoiseHandle first = make_noise(false, -9, {1, 1, 2, 2, 2, 1, 1, 1, 1});
  RandomGenerator random = derive_positional_factory(99, false).from_hash_of("minecraft:other");
  const NormalNoiseHandle second = *create_normal_noise(random, -9, {1, 1, 2, 2, 2, 1, 1, 1, 1});
  NoiseCornerMemo memo;
  for (int i = 0; i < 40; ++i) {
    const NormalNoise& noise = i % 2 == 0 ? *first : *second;
    const double x = 0.5 * i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(alone(noise, x, 0.0, 3.0)),
              std::bit_cast<std::uint64_t>(with_memo(noise, x, 0.0, 3.0, memo)))
        << "sample " << i;
  }
}

TEST(NoiseCornerMemo, ChosenBodyGivesEachSamplesBits) {
  const AloneSample alone = [](const NormalNoise& n, double x, double y, double z) {
    return normal_noise_sample(n, x, y, z);
  };
  const MemoSample with_memo = [](const NormalNoise& n, double x, double y, double z, NoiseCornerMemo& m) {
    return normal_noise_sample(n, x, y, z, m);
  };
  expect_runs_agree(alone, with_memo);
  expect_memo_follows_its_noise(alone, with_memo);
}

TEST(NoiseCornerMemo, Avx2BodyGivesEachSamplesBits) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "this machine has no AVX2";
  const AloneSample alone = [](const NormalNoise& n, double x, double y, double z) {
    return normal_noise_detail::sample_baseline(n, x, y, z);
  };
  const MemoSample with_memo = [](const NormalNoise& n, double x, double y, double z, NoiseCornerMemo& m) {
    return normal_noise_detail::sample_avx2(n, x, y, z, m);
  };
  expect_runs_agree(alone, with_memo);
  expect_memo_follows_its_noise(alone, with_memo);
}

TEST(NoiseCornerMemo, Avx512BodyGivesEachSamplesBits) {
  if (!cpu_has_avx512()) GTEST_SKIP() << "this machine has no AVX-512";
  const AloneSample alone = [](const NormalNoise& n, double x, double y, double z) {
    return normal_noise_detail::sample_baseline(n, x, y, z);
  };
  const MemoSample with_memo = [](const NormalNoise& n, double x, double y, double z, NoiseCornerMemo& m) {
    return normal_noise_detail::sample_avx512(n, x, y, z, m);
  };
  expect_runs_agree(alone, with_memo);
  expect_memo_follows_its_noise(alone, with_memo);
}

}  // namespace
}  // namespace vrl::wg
