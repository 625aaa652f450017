// Noises sampled together at one position, their octaves packed across the
// lanes, against each noise sampled alone by the baseline body, bit for
// bit: along rows that keep one corner memo, beyond the reach and at NaN.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/noise/normal_noise_group.h"
#include "worldgen_core/noise/simd_support.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

NormalNoiseHandle make_noise(const char* name, bool legacy, int first_octave, const std::vector<double>& amplitudes) {
  RandomGenerator random = derive_positional_factory(4321, legacy).from_hash_of(name);
  Result<NormalNoiseHandle> noise = legacy ? create_legacy_normal_noise(random, first_octave, amplitudes)
                                           : create_normal_noise(random, first_octave, amplitudes);
  EXPECT_TRUE(noise.has_value());
  return *noise;
}

struct Group {
  const char* what;
  std::vector<NormalNoiseHandle> noises;
};

std::vector<Group> groups() {
  return {
      // The climate's five: 2, 2, 9, 4 and 3 octaves, 40 lanes.
      {"climate",
       {make_noise("t", false, -10, {1.5, 0, 1, 0, 0, 0}), make_noise("v", false, -8, {1, 1, 0, 0, 0, 0}),
        make_noise("c", false, -9, {1, 1, 2, 2, 2, 1, 1, 1, 1}), make_noise("e", false, -9, {1, 1, 0, 1, 1}),
        make_noise("r", false, -7, {1, 2, 1, 0, 0, 0})}},
      // Odd lane counts, a legacy pair, a noise of no octave at all.
      {"odd",
       {make_noise("a", false, -4, {1}), make_noise("b", true, -7, {1, 1}), make_noise("z", false, -3, {0, 0}),
        make_noise("d", false, 2, {0, 1, 0, 0.5, 2})}},
      {"one", {make_noise("o", false, -6, {1, 1, 1})}},
  };
}

struct Position {
  double x, y, z;
};

// Rows across zero at quart-like steps, a row changing cell every step,
// far out (beyond the reach: each noise alone), and a NaN.
std::vector<Position> positions_for(double reach) {
  std::vector<Position> out;
  for (int i = 0; i < 256; ++i) out.push_back({-32.0 + 0.25 * i, 0.0, -3.5 + 0.013 * i});
  for (int i = 0; i < 64; ++i) out.push_back({-70000.0 + i, 0.0, -12345.75 - 0.031 * i});
  for (int i = 0; i < 64; ++i) out.push_back({12345.0 + 4.0 * i, 64.0 - i, -9876.0 - 0.5 * i});
  for (int i = 0; i < 8; ++i) out.push_back({reach * 1.5 + i, 0.0, -reach});
  out.push_back({5.0, std::numeric_limits<double>::quiet_NaN(), 5.0});
  out.push_back({5.5, 0.0, 5.25});
  return out;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(NormalNoiseGroup, GivesEachNoisesBitsAlongRows) {
  for (const Group& g : groups()) {
    SCOPED_TRACE(g.what);
    const NormalNoiseGroup group = group_normal_noises(g.noises);
    ASSERT_FALSE(group.entries.empty());
    NoiseCornerMemo memo;  // kept along every row
    std::vector<double> values(g.noises.size());
    int differing = 0;
    for (const Position& p : positions_for(group.unwrapped_reach)) {
      sample_normal_noise_group(group, p.x, p.y, p.z, values, memo);
      for (std::size_t n = 0; n < g.noises.size(); ++n) {
        const double alone = normal_noise_detail::sample_baseline(*g.noises[n], p.x, p.y, p.z);
        if (!same_bits(values[n], alone) && ++differing <= 3) {
          ADD_FAILURE() << "noise " << n << " at (" << p.x << ", " << p.y << ", " << p.z << "): alone " << alone
                        << ", grouped " << values[n];
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(NormalNoiseGroup, PackedBodyGivesEachNoisesBits) {
  if (!cpu_has_avx512()) GTEST_SKIP() << "this machine has no AVX-512";
  for (const Group& g : groups()) {
    SCOPED_TRACE(g.what);
    const NormalNoiseGroup group = group_normal_noises(g.noises);
    std::vector<double> with_memo(g.noises.size()), without(g.noises.size());
    NoiseCornerMemo memo;
    for (const Position& p : positions_for(group.unwrapped_reach)) {
      const bool within = std::fabs(p.x) < group.unwrapped_reach && std::fabs(p.y) < group.unwrapped_reach &&
                          std::fabs(p.z) < group.unwrapped_reach;
      if (!within) continue;
      normal_noise_detail::sample_group_avx512(group, p.x, p.y, p.z, with_memo, &memo);
      normal_noise_detail::sample_group_avx512(group, p.x, p.y, p.z, without, nullptr);
      for (std::size_t n = 0; n < g.noises.size(); ++n) {
        const double alone = normal_noise_detail::sample_baseline(*g.noises[n], p.x, p.y, p.z);
        ASSERT_TRUE(same_bits(with_memo[n], alone)) << "noise " << n << " at " << p.x << ", " << p.z;
        ASSERT_TRUE(same_bits(without[n], alone)) << "noise " << n << " at " << p.x << ", " << p.z;
      }
    }
  }
}

TEST(NormalNoiseGroup, AMemoHandedBetweenAGroupAndItsNoiseForgetsTheOther) {
  // The group's entries and the noise's own have other layouts: one memo
  // used by turns must start afresh each time.
  const Group g = groups().front();
  const NormalNoiseGroup group = group_normal_noises(g.noises);
  NoiseCornerMemo memo;
  std::vector<double> values(g.noises.size());
  for (int i = 0; i < 40; ++i) {
    const double x = 0.37 * i, z = -0.21 * i;
    if (i % 2 == 0) {
      sample_normal_noise_group(group, x, 0.0, z, values, memo);
      EXPECT_TRUE(same_bits(values[2], normal_noise_detail::sample_baseline(*g.noises[2], x, 0.0, z))) << i;
    } else {
      EXPECT_TRUE(same_bits(normal_noise_sample(*g.noises[2], x, 0.0, z, memo),
                            normal_noise_detail::sample_baseline(*g.noises[2], x, 0.0, z)))
          << i;
    }
  }
}

}  // namespace
}  // namespace vrl::wg
