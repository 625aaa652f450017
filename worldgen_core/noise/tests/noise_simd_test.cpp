// The AVX2 and AVX-512 bodies against the baseline bodies, bit for bit:
// CI machines may take any of them, so all must give the game's values. Positions cover the
// unwrapped reach, the coordinate wrap, the saturated cells, NaN, the
// infinities and both zeros.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/simd_support.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

struct Position {
  double x, y, z;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every triple of awkward values, then random positions at scales from
// block to beyond the wrap period.
std::vector<Position> positions() {
  const double awkward[] = {0.0,          -0.0,          0.5,    -1.0e-300, 4.9e-324, 8388607.75, -33554431.5,
                            2147483647.0, -2147483648.5, 1.0e15, -1.7e308,  kInf,     -kInf,      kNaN};
  std::vector<Position> out;
  for (double x : awkward) {
    for (double y : awkward) {
      for (double z : awkward) out.push_back({x, y, z});
    }
  }
  XoroshiroRandomSource random = xoroshiro_from_seed(7);
  const double scales[] = {1.0, 300.0, 30000.0, 3.0e6, 3.0e7, 1.0e12, 1.0e19};
  for (int i = 0; i < 7000; ++i) {
    const double scale = scales[i % 7];
    out.push_back({(random.next_double() * 2.0 - 1.0) * scale, (random.next_double() * 2.0 - 1.0) * scale * 0.01,
                   (random.next_double() * 2.0 - 1.0) * scale});
  }
  return out;
}

std::string describe(const Position& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

template <typename Noise, typename Sample>
void expect_same_bits(const Noise& noise, Sample baseline, Sample vector_body,
                      const std::vector<Position>& at = positions()) {
  int differing = 0;
  for (const Position& p : at) {
    const double expected = baseline(noise, p.x, p.y, p.z);
    const double actual = vector_body(noise, p.x, p.y, p.z);
    if (std::bit_cast<std::uint64_t>(expected) != std::bit_cast<std::uint64_t>(actual) && ++differing <= 5) {
      ADD_FAILURE() << "at " << describe(p) << ": baseline " << expected << ", vector body " << actual;
    }
  }
  EXPECT_EQ(differing, 0);
}

class NoiseSimd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cpu_has_avx2()) GTEST_SKIP() << "this machine has no AVX2";
  }
};

class NoiseSimdWide : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cpu_has_avx512()) GTEST_SKIP() << "this machine has no AVX-512";
  }
};

// Positions at the edges of a normal noise's reaches, where the vector
// bodies hand over from the plain path to the wrapped one and from the
// wrapped one to the baseline.
std::vector<Position> reach_edges(const NormalNoise& noise) {
  std::vector<Position> out;
  for (const double reach : {noise.unwrapped_reach, noise.wrapped_reach}) {
    for (const double at : {std::nextafter(reach, 0.0), reach, reach * 0.75, reach * 0.999999}) {
      out.push_back({at, 1.5, -at});
      out.push_back({-at, at * 0.5, 3.25});
      out.push_back({0.25, -at, at});
    }
  }
  return out;
}

using NormalSample = double (*)(const NormalNoise&, double, double, double);

// Continentalness; legacy temperature; gaps in the octave list; octaves
// fine enough that little lies within the unwrapped reach. The vector
// bodies take two or four octaves of each half at a time: a single octave
// (most lanes unused), two, three, four (one with a gap), six (with a
// gap), eight and nine.
void expect_normal_bodies_agree(NormalSample body) {
  struct Case {
    bool legacy;
    int first_octave;
    std::vector<double> amplitudes;
  };
  for (const Case& c :
       {Case{false, -9, {1, 1, 2, 2, 2, 1, 1, 1, 1}}, Case{true, -7, {1, 1}}, Case{false, -3, {0, 1, 0, 0.5, 2}},
        Case{false, 12, {1, 1, 1}}, Case{false, -4, {1}}, Case{false, -6, {1, 0, 1, 1, 1}},
        Case{false, -7, {1, 1, 0, 1, 1, 1, 1}}, Case{false, -8, {1, 1, 1, 1, 1, 1, 1, 1}}}) {
    RandomGenerator random = derive_positional_factory(99, c.legacy).from_hash_of("minecraft:test");
    const Result<NormalNoiseHandle> noise = c.legacy ? create_legacy_normal_noise(random, c.first_octave, c.amplitudes)
                                                     : create_normal_noise(random, c.first_octave, c.amplitudes);
    ASSERT_TRUE(noise.has_value());
    SCOPED_TRACE("first octave " + std::to_string(c.first_octave));
    expect_same_bits(**noise, &normal_noise_detail::sample_baseline, body);
    expect_same_bits(**noise, &normal_noise_detail::sample_baseline, body, reach_edges(**noise));
  }
}

TEST_F(NoiseSimd, NormalNoiseBodiesAgree) { expect_normal_bodies_agree(&normal_noise_detail::sample_avx2); }

TEST_F(NoiseSimdWide, NormalNoiseBodiesAgree) { expect_normal_bodies_agree(&normal_noise_detail::sample_avx512); }

using BlendedSample = double (*)(const BlendedNoise&, double, double, double);

// The overworld's; the nether's; no y adjustment (smear 0); a smear so
// small that every octave lowers its y fraction.
void expect_blended_bodies_agree(BlendedSample body) {
  struct Case {
    double xz_scale, y_scale, xz_factor, y_factor, smear;
  };
  for (const Case& c :
       {Case{1, 1, 80, 160, 8}, Case{0.25, 0.375, 80, 60, 8}, Case{1, 1, 80, 160, 0}, Case{1, 1, 80, 160, 0.001}}) {
    RandomGenerator random = derive_positional_factory(99, false).from_hash_of("minecraft:terrain");
    const BlendedNoise noise = create_blended_noise(random, c.xz_scale, c.y_scale, c.xz_factor, c.y_factor, c.smear);
    SCOPED_TRACE("y factor " + std::to_string(c.y_factor) + ", smear " + std::to_string(c.smear));
    expect_same_bits(noise, &blended_noise_detail::sample_baseline, body);
  }
}

TEST_F(NoiseSimd, BlendedNoiseBodiesAgree) { expect_blended_bodies_agree(&blended_noise_detail::sample_avx2); }

TEST_F(NoiseSimdWide, BlendedNoiseBodiesAgree) { expect_blended_bodies_agree(&blended_noise_detail::sample_avx512); }

}  // namespace
}  // namespace vrl::wg
