// Behaviour of the generators and factories at the edges the worldgen
// depends on: step counts, bounds 0 and 1, known factory words and digests.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "worldgen_core/random/java_math.h"
#include "worldgen_core/random/java_string_hash.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

// Even a draw that can only return 0 must advance the state once; otherwise every later draw from
// the same generator would shift by one step.
TEST(LegacyRandom, BoundedIntConsumesOneStepForBoundsZeroAndOne) {
  for (const std::int32_t bound : {0, 1}) {
    LegacyRandom random = legacy_random_from_seed(99);
    LegacyRandom twin = random;
    EXPECT_EQ(random.next_int(bound), 0) << bound;
    twin.skip(1);
    EXPECT_EQ(random.state(), twin.state()) << bound;
  }
}

// The first 31-bit value from seed 0 is 1569741360. Powers of two scale it: 1569741360 * 256 /
// 2^31 is 187 after truncation, and with 2 it is 1. Bound 7 takes the remainder, 5. The cases thus
// reach both ways of bounding a draw, as java.util.Random does it.
TEST(LegacyRandom, KnownFirstDrawsFromSeedZero) {
  struct Case {
    std::int32_t bound;
    std::int32_t expected;
  };
  for (const Case c : {Case{256, 187}, Case{7, 5}, Case{1, 0}, Case{2, 1}}) {
    LegacyRandom random = legacy_random_from_seed(0);
    EXPECT_EQ(random.next_int(c.bound), c.expected) << c.bound;
  }
}

TEST(LegacyRandom, DoubleTakesTwoStepsAndUsesBoth) {
  LegacyRandom random = legacy_random_from_seed(0);
  LegacyRandom twin = random;
  const double first = random.next_double();
  twin.skip(2);
  EXPECT_EQ(random.state(), twin.state());
  // 26 bits of the first step and 27 of the second: the low bits are not zero.
  EXPECT_EQ(first, 0.730967787376657);
  // 1073741824 is 2^30. With only the 26 bits of the first step, the product would be a whole
  // number; a remainder proves that the second step contributes.
  EXPECT_NE(std::fmod(first * 1073741824.0, 1.0), 0.0);
}

// Seed 0 leaves the scrambling constant itself as the state. Seed -1 flips each of its bits, so
// the upper ones must be masked off again.
TEST(LegacyRandom, SeedIsScrambledAndMasked) {
  EXPECT_EQ(legacy_random_from_seed(0).state(), 0x5DEECE66DULL);
  EXPECT_EQ(legacy_random_from_seed(-1).state(), (~0x5DEECE66DULL) & LegacyRandom::kMask);
}

// Bound 0 never enters the rejection branch, and bound 1 gets a threshold of 0, so 100 draws cost
// exactly 100 steps.
TEST(XoroshiroRandomSource, BoundZeroAndOneNeverRedraw) {
  for (const std::uint32_t bound : {0u, 1u}) {
    XoroshiroRandomSource random = xoroshiro_from_seed(5);
    XoroshiroRandomSource twin = random;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(random.next_int(bound), 0u) << bound;
    twin.skip(100);
    EXPECT_EQ(random.low(), twin.low()) << bound;
    EXPECT_EQ(random.high(), twin.high()) << bound;
  }
}

// Comparing both state words after 17 steps covers everything that later draws depend on.
TEST(XoroshiroRandomSource, SkipMatchesDrawing) {
  XoroshiroRandomSource skipped = xoroshiro_from_seed(77);
  XoroshiroRandomSource drawn = skipped;
  skipped.skip(17);
  for (int i = 0; i < 17; ++i) drawn.next_long();
  EXPECT_EQ(skipped.low(), drawn.low());
  EXPECT_EQ(skipped.high(), drawn.high());
}

// The constructor stores the pair as given, without replacing zeros by other constants; from there
// the step yields 0 again and again.
TEST(XoroshiroRandomSource, AllZeroStateIsKept) {
  XoroshiroRandomSource random(0, 0);
  EXPECT_EQ(random.next_long(), 0u);
}

TEST(PositionalRandomFactory, WorldSeedZero) {
  const PositionalRandomFactory legacy = derive_positional_factory(0, true);
  EXPECT_TRUE(legacy.is_legacy());
  // The factory holds its word unsigned, so it is cast back to compare with the signed form a Java
  // long would show.
  EXPECT_EQ(static_cast<std::int64_t>(legacy.seed_word()), -4962768465676381896);
  const PositionalRandomFactory xoroshiro = derive_positional_factory(0, false);
  EXPECT_FALSE(xoroshiro.is_legacy());
  EXPECT_EQ(xoroshiro.low_word(), 0x2A2CA488F66F517EULL);
  EXPECT_EQ(xoroshiro.high_word(), 0xCCBC22D72E97C372ULL);
}

// Pins the byte order: the first eight digest bytes, read big-endian, form the low word and the
// last eight the high word.
TEST(PositionalRandomFactory, EmptyNameUsesDigestOfZeroBytes) {
  const XoroshiroRandomSource random = xoroshiro_from_hash_of(0, 0, "");
  EXPECT_EQ(random.low(), 0xD41D8CD98F00B204ULL);
  EXPECT_EQ(random.high(), 0xE9800998ECF8427EULL);
}

TEST(PositionalRandomFactory, LegacyNamesAreKeyedByJavaHash) {
  const std::int64_t word = 123456789;
  const LegacyRandom named = legacy_random_from_hash_of(word, "minecraft:temperature");
  // The negative hash is widened with its sign, so the upper 32 bits are ones before the XOR;
  // widening it as unsigned would seed a different generator.
  EXPECT_EQ(named.state(), legacy_random_from_seed(static_cast<std::int64_t>(-549971161) ^ word).state());
}

TEST(JavaStringHash, OverUtf16CodeUnits) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // The last case hashes the surrogates 55357 and 56832: 55357 * 31 + 56832 = 1772899. Hashing
  // UTF-8 bytes or whole code points would give other values.
  for (const Case c : {Case{"", 0}, Case{"a", 97}, Case{"minecraft:temperature", -549971161},
                       Case{"\xC3\xA9", 233},                 // U+00E9, one unit
                       Case{"\xF0\x9F\x98\x80", 1772899}}) {  // U+1F600, a surrogate pair
    EXPECT_EQ(java_string_hash(c.text), c.expected) << c.text;
  }
}

TEST(JavaMath, Conversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::int32_t floored, wrapped;
  };
  // Flooring rounds down and clamps to the int32 range, while wrapping truncates toward zero and
  // keeps the low 32 bits: 4294967301.5 becomes 4294967301 - 2^32 = 5. NaN gives 0 in both, and
  // the infinities clamp in one and give 0 in the other.
  for (const Case c : {
           Case{3.7, 3, 3},
           Case{-3.7, -4, -3},
           Case{-0.5, -1, 0},
           Case{nan, 0, 0},
           Case{inf, INT32_MAX, 0},
           Case{-inf, INT32_MIN, 0},
           Case{2147483648.0, INT32_MAX, INT32_MIN},
           Case{2147483647.9, INT32_MAX, INT32_MAX},
           Case{-2147483648.9, INT32_MIN, INT32_MIN},
           Case{-2147483649.0, INT32_MIN, INT32_MAX},
           Case{4294967301.5, INT32_MAX, 5},
           Case{1e20, INT32_MAX, 1661992960},
       }) {
    EXPECT_EQ(floor_to_int32(c.value), c.floored) << c.value;
    EXPECT_EQ(wrap_to_int32(c.value), c.wrapped) << c.value;
  }
}

}  // namespace
}  // namespace vrl::wg
