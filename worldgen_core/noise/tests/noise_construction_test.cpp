// How the octave noises are laid out and weighted: which octaves exist, what
// each costs the generator, the refusal of positive legacy octaves, and the
// factors that scale the sums.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/perlin_noise.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

// The octave at entry `index`, or nullptr when the layout left it out.
const ImprovedNoise* octave_at(const PerlinNoise& noise, int index) {
  // Absent octaves leave no entry, so a position in `octaves` is not an amplitude index: with [1,
  // 0, 2] the entry of index 2 sits at position 1. The pointer leads into `noise` and lives no
  // longer than it.
  for (const PerlinOctave& entry : noise.octaves) {
    if (entry.index == index) return &entry.noise;
  }
  return nullptr;
}

// A null `a` compares unequal, so an octave the layout left out fails the expectation instead of
// being dereferenced. Offsets are compared exactly because equal draws must give equal doubles.
bool same_octave(const ImprovedNoise* a, const ImprovedNoise& b) {
  return a != nullptr && a->permutation == b.permutation && a->x_offset == b.x_offset && a->y_offset == b.y_offset &&
         a->z_offset == b.z_offset;
}

constexpr const char* kPositiveOctaves = "Positive octaves are not allowed when using LegacyRandom";

TEST(LegacyOctaveLayout, RefusesOctavesAboveZeroBeforeDrawing) {
  struct Case {
    int first_octave;
    std::vector<double> amplitudes;
    bool accepted;
  };
  // Refusal is 1 - first_octave < count. First octave 0 with two entries gives 1 < 2, refused; -1
  // with two gives 2 < 2, accepted. With an empty list, 2 gives -1 < 0, refused, while 1 gives 0 <
  // 0, accepted.
  for (const Case& c : {Case{0, {1, 1}, false}, Case{-1, {1, 1}, true}, Case{2, {}, false}, Case{1, {}, true},
                        Case{0, {1}, true}, Case{-15, std::vector<double>(16, 1.0), true}}) {
    RandomGenerator random = legacy_random_from_seed(3);
    const Result<PerlinNoise> made = create_legacy_perlin_noise(random, c.first_octave, c.amplitudes);
    EXPECT_EQ(made.has_value(), c.accepted) << c.first_octave << " with " << c.amplitudes.size();
    if (!made) {
      EXPECT_EQ(made.error(), kPositiveOctaves);
      // The state still equals that of a fresh generator, so the refusal came before the octave of
      // frequency 1 was drawn.
      EXPECT_EQ(std::get<LegacyRandom>(random.source()).state(), legacy_random_from_seed(3).state());
    }
  }
}

// First octave -7 with [1, 1]: the octave of frequency 1 (position 7) is
// built and dropped, positions 6 to 2 skip 262 steps each, then entry 1
// and entry 0 are built.
TEST(LegacyOctaveLayout, BuildsFromFrequencyOneDownwards) {
  RandomGenerator random = legacy_random_from_seed(11);
  const PerlinNoise noise = *create_legacy_perlin_noise(random, -7, {1, 1});

  RandomGenerator replay = legacy_random_from_seed(11);
  create_improved_noise(replay);
  replay.skip(5 * 262);
  const ImprovedNoise entry1 = create_improved_noise(replay);
  const ImprovedNoise entry0 = create_improved_noise(replay);
  EXPECT_TRUE(same_octave(octave_at(noise, 1), entry1));
  EXPECT_TRUE(same_octave(octave_at(noise, 0), entry0));
  // Equal end states show that the whole construction cost the same steps, which comparing the two
  // octaves alone would not cover after the last draw.
  EXPECT_EQ(std::get<LegacyRandom>(random.source()).state(), std::get<LegacyRandom>(replay.source()).state());
}

TEST(LegacyOctaveLayout, ZeroAmplitudeCostsASkip) {
  RandomGenerator random = legacy_random_from_seed(11);
  const PerlinNoise noise = *create_legacy_perlin_noise(random, -2, {1, 0, 1});

  RandomGenerator replay = legacy_random_from_seed(11);
  // First octave -2 puts frequency 1 at position 2, which is inside the list and nonzero, so here
  // the first octave built is kept.
  const ImprovedNoise entry2 = create_improved_noise(replay);
  replay.skip(262);
  const ImprovedNoise entry0 = create_improved_noise(replay);
  EXPECT_TRUE(same_octave(octave_at(noise, 2), entry2));
  EXPECT_EQ(octave_at(noise, 1), nullptr);
  EXPECT_TRUE(same_octave(octave_at(noise, 0), entry0));
}

TEST(ModernOctaveLayout, OctavesAreKeyedByTheirNumber) {
  RandomGenerator random = xoroshiro_from_seed(8);
  const PerlinNoise noise = *create_perlin_noise(random, -7, {1, 0, 2});

  RandomGenerator fork_source = xoroshiro_from_seed(8);
  const PositionalRandomFactory fork = fork_source.fork_positional();
  // The number in the key is first_octave plus the index: -7 + 0 and -7 + 2. The zero entry
  // between them uses up no key, and the octaves do not depend on the order in which they are
  // made.
  RandomGenerator octave_minus7 = fork.from_hash_of("octave_-7");
  RandomGenerator octave_minus5 = fork.from_hash_of("octave_-5");
  EXPECT_TRUE(same_octave(octave_at(noise, 0), create_improved_noise(octave_minus7)));
  EXPECT_EQ(octave_at(noise, 1), nullptr);
  EXPECT_TRUE(same_octave(octave_at(noise, 2), create_improved_noise(octave_minus5)));
}

TEST(ModernOctaveLayout, AllZeroAmplitudesStillTakeTheFork) {
  for (RandomGenerator random :
       {RandomGenerator(xoroshiro_from_seed(4)), RandomGenerator(legacy_random_from_seed(4))}) {
    // Copied before the noise is created, so that both generators start from the same state.
    RandomGenerator twin = random;
    const PerlinNoise noise = *create_perlin_noise(random, -3, {0, 0, 0});
    // Only the fork's effect on the generator matters here; the factory itself is dropped.
    twin.fork_positional();
    EXPECT_EQ(random.next_long(), twin.next_long());
    EXPECT_TRUE(noise.octaves.empty());
    EXPECT_EQ(noise.maximum_value, 0.0);
    EXPECT_EQ(perlin_noise_sample(noise, 12.5, -3.0, 99.0), 0.0);
  }
}

// Under a legacy factory the game still uses the modern layout, and has no
// positive-octave refusal there.
TEST(ModernOctaveLayout, AcceptsPositiveOctavesWithLegacyGenerator) {
  RandomGenerator random = legacy_random_from_seed(4);
  // The legacy layout would refuse this list, since 1 - 2 = -1 is below its count of 2.
  EXPECT_TRUE(create_perlin_noise(random, 2, {1, 1}).has_value());
}

TEST(PerlinNoise, EmptyAmplitudeList) {
  RandomGenerator random = xoroshiro_from_seed(1);
  const PerlinNoise noise = *create_perlin_noise(random, -4, {});
  // With n = 0 the factor is 2^-1 / (2^0 - 1) = 0.5 / 0, which is infinity. No octave exists to be
  // multiplied by it, so the maximum and the sample stay 0 rather than turning into NaN.
  EXPECT_EQ(noise.value_factor, std::numeric_limits<double>::infinity());
  EXPECT_EQ(noise.maximum_value, 0.0);
  EXPECT_EQ(perlin_noise_sample(noise, 1.0, 2.0, 3.0), 0.0);
}

TEST(PerlinNoise, FactorsAndMaximum) {
  RandomGenerator random = xoroshiro_from_seed(1);
  const PerlinNoise noise = *create_perlin_noise(random, -3, {1, 0, 2});
  // 2^-3 = 0.125 for the input, and 2^2 / (2^3 - 1) = 4/7 for the value, where n = 3 counts the
  // zero entry too.
  EXPECT_EQ(noise.input_factor, 0.125);
  EXPECT_EQ(noise.value_factor, 4.0 / 7.0);
  // 1·2·(4/7) + 2·2·(1/7): the absent middle entry still halves the weight.
  EXPECT_EQ(noise.maximum_value, 1.0 * 2.0 * (4.0 / 7.0) + 2.0 * 2.0 * (4.0 / 7.0 / 4.0));
}

TEST(WrapCoordinate, KeepsValuesWithinHalfAPeriod) {
  constexpr double kPeriod = 33554432.0;
  const double kJustBelowHalf = std::nextafter(0.5 * kPeriod, 0.0);
  struct Case {
    double value, expected;
  };
  // At 3.6 periods the count is floor(3.6 + 0.5) = 4. At exactly half a period it is floor(1.0) =
  // 1, giving minus half, and at minus half it is floor(0.0) = 0, leaving the value alone. 12.25
  // and -1.0 lie below 2^23 and return early.
  for (const Case c : {Case{3.6 * kPeriod, 3.6 * kPeriod - 4 * kPeriod}, Case{0.5 * kPeriod, -0.5 * kPeriod},
                       Case{-0.5 * kPeriod, -0.5 * kPeriod}, Case{12.25, 12.25}, Case{-1.0, -1.0},
                       // Just below half a period the rounded count is already 1
                       // (the sum with 0.5 rounds up); just above minus half it is 0.
                       Case{kJustBelowHalf, kJustBelowHalf - kPeriod}, Case{-kJustBelowHalf, -kJustBelowHalf}}) {
    EXPECT_EQ(wrap_coordinate(c.value), c.expected) << c.value;
  }
  // Checked by sign bit because -0.0 == 0.0 would let a lost sign pass.
  EXPECT_TRUE(std::signbit(wrap_coordinate(-0.0)));
  // NaN fails the `< 2^23` test and both limit comparisons, so it passes through the arithmetic
  // and stays NaN.
  EXPECT_TRUE(std::isnan(wrap_coordinate(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NormalNoise, ValueFactorBySpanOfNonzeroAmplitudes) {
  struct Case {
    std::vector<double> amplitudes;
    double expected;
  };
  // Zeros outside the nonzero entries do not count: [0, 1, 0] gives the factor of [1]. Zeros
  // between them do: [1.5, 0, 1, 0, 0, 0] gives 1.25, not the 1.11 of two neighbours. An empty
  // list and an all-zero list share one factor.
  for (const Case& c :
       {Case{{1.0}, 0.8333333333333333}, Case{{1.0, 1.0}, 1.111111111111111}, Case{{0.0, 1.0, 0.0}, 0.8333333333333333},
        Case{{}, 1.6666666666666665}, Case{{0.0, 0.0}, 1.6666666666666665}, Case{{1.5, 0, 1, 0, 0, 0}, 1.25}}) {
    RandomGenerator random = xoroshiro_from_seed(2);
    const NormalNoiseHandle noise = *create_normal_noise(random, -6, c.amplitudes);
    EXPECT_EQ(noise->value_factor, c.expected) << c.amplitudes.size();
  }
}

TEST(NormalNoise, AllZeroIsSilent) {
  RandomGenerator random = xoroshiro_from_seed(2);
  const NormalNoiseHandle noise = *create_normal_noise(random, -6, {0.0, 0.0});
  EXPECT_EQ(noise->maximum_value, 0.0);
  EXPECT_EQ(normal_noise_sample(*noise, 5.0, 6.0, 7.0), 0.0);
}

// The second half is built from the generator's third and fourth steps.
TEST(NormalNoise, ForksTwice) {
  RandomGenerator random = xoroshiro_from_seed(6);
  const NormalNoiseHandle noise = *create_normal_noise(random, -4, {1.0});

  RandomGenerator replay = xoroshiro_from_seed(6);
  // Stands for the first half's fork, which leaves the generator where the second half begins;
  // create_perlin_noise below then takes its own fork from there.
  replay.skip(2);
  const PerlinNoise second = *create_perlin_noise(replay, -4, {1.0});
  EXPECT_TRUE(same_octave(octave_at(noise->second, 0), second.octaves.at(0).noise));
}

TEST(NormalNoise, LegacyLayoutRefusalIsPassedUp) {
  // First octave 0 with two entries reaches above octave 0, the same case the Perlin noise
  // refuses, and its message must arrive unchanged.
  RandomGenerator random = legacy_random_from_seed(6);
  const Result<NormalNoiseHandle> made = create_legacy_normal_noise(random, 0, {1.0, 1.0});
  // An ASSERT, so that the test ends here instead of reading an error from a result that holds a
  // noise.
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), kPositiveOctaves);
}

}  // namespace
}  // namespace vrl::wg
