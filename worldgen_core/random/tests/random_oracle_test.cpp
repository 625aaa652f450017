// Every draw of the reference values for both generators, compared bit for
// bit: raw longs, bounded ints, doubles, floats, factories, named and
// positional generators, the block-position seed and the name digests.
#include <bit>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/random/java_math.h"
#include "worldgen_core/random/java_string_hash.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

using json::Json;

// The reference keeps 64-bit values as decimal text. stoll throws beyond the signed range, so
// state words are written there as signed numbers too.
std::int64_t as_long(const Json& text) { return std::stoll(text.get<std::string>()); }
// The cast keeps the bits: the text "-1" becomes the word 0xFFFFFFFFFFFFFFFF.
std::uint64_t as_word(const Json& text) { return static_cast<std::uint64_t>(as_long(text)); }

// Parsed on the first call and kept for the whole run, so the tests share one copy and may hold
// references into it.
const Json& reference() {
  static const Json data = testing::read_json(testing::oracle_dir() / "random.json");
  return data;
}

// Totals for the line printed at the end of a test; no expectation reads them.
struct Tally {
  int cases = 0;
  int values = 0;
};

// Compares bit patterns, because == on doubles would accept 0.0 for -0.0 and would reject a NaN
// that matches exactly.
void expect_same_double(double expected, double actual, const std::string& where) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
      << where << ": expected " << expected << ", got " << actual;
}

// The plain draws of one generator kind, each list from a freshly seeded one:
// longs, bounded ints per bound, doubles and floats.
template <typename Bound, typename MakeRandom>
void expect_plain_draws(const Json& entry, MakeRandom make_random, const std::string& where, Tally& tally) {
  {
    // A new generator for each list keeps the lists independent: a wrong draw in one cannot shift
    // the values of the next.
    auto random = make_random();
    // Xoroshiro draws are unsigned and the reference is signed; the comparison converts to
    // unsigned, so equal bits count as equal.
    for (const Json& value : entry.at("next_long"))
      EXPECT_EQ(random.next_long(), as_long(value)) << where, ++tally.values;
  }
  // JSON keys are text, so each bound is parsed back into the type that next_int takes. Reseeding
  // per bound also makes the order in which the object lists its keys irrelevant.
  for (const auto& [bound_text, draws] : entry.at("next_int").items()) {
    auto random = make_random();
    const auto bound = static_cast<Bound>(std::stoll(bound_text));
    for (const Json& value : draws) {
      EXPECT_EQ(random.next_int(bound), value.get<Bound>()) << where << " bound " << bound;
      ++tally.values;
    }
  }
  {
    auto random = make_random();
    for (const Json& value : entry.at("next_double"))
      expect_same_double(value.get<double>(), random.next_double(), where), ++tally.values;
  }
  {
    // next_float hands back a float already widened to double, so it goes through the same 64-bit
    // comparison as the doubles.
    auto random = make_random();
    for (const Json& value : entry.at("next_float"))
      expect_same_double(value.get<double>(), random.next_float(), where), ++tally.values;
  }
}

// Follows the chain from seed to state, to plain draws, to factory words, to named and positional
// generators. Each stage builds on the one before, so the first failing stage is the one to look
// at.
TEST(RandomOracle, Xoroshiro) {
  Tally tally;
  for (const Json& entry : reference().at("xoroshiro")) {
    const std::int64_t seed = as_long(entry.at("seed"));
    const std::string where = "xoroshiro seed " + std::to_string(seed);
    ++tally.cases;
    {
      // The state is checked before anything is drawn, which tells a seeding error from an error
      // in the step itself.
      const XoroshiroRandomSource random = xoroshiro_from_seed(seed);
      EXPECT_EQ(random.low(), as_word(entry.at("state")[0])) << where;
      EXPECT_EQ(random.high(), as_word(entry.at("state")[1])) << where;
    }
    // Passes a maker rather than a generator, since each list of draws has to start again from the
    // seed.
    expect_plain_draws<std::uint32_t>(
        entry, [&] { return xoroshiro_from_seed(seed); }, where, tally);
    // The factory carries two words for this kind, and both enter every generator derived below.
    const PositionalRandomFactory factory = derive_positional_factory(seed, false);
    EXPECT_FALSE(factory.is_legacy());
    EXPECT_EQ(factory.low_word(), as_word(entry.at("fork_positional")[0])) << where;
    EXPECT_EQ(factory.high_word(), as_word(entry.at("fork_positional")[1])) << where;
    for (const Json& named : entry.at("from_hash_of")) {
      const std::string name = named.at("name").get<std::string>();
      // The name is resolved by two routes: the free function exposes the state for comparison,
      // while the factory's own method supplies the draws. Both are held to the same reference
      // entry.
      XoroshiroRandomSource random = xoroshiro_from_hash_of(factory.low_word(), factory.high_word(), name);
      EXPECT_EQ(random.low(), as_word(named.at("state")[0])) << where << " " << name;
      EXPECT_EQ(random.high(), as_word(named.at("state")[1])) << where << " " << name;
      RandomGenerator generator = factory.from_hash_of(name);
      for (const Json& value : named.at("next_long")) {
        EXPECT_EQ(generator.next_long(), as_long(value)) << where << " " << name;
        ++tally.values;
      }
    }
    for (const Json& at : entry.at("at")) {
      const Json& pos = at.at("pos");
      RandomGenerator generator =
          factory.at(pos[0].get<std::int32_t>(), pos[1].get<std::int32_t>(), pos[2].get<std::int32_t>());
      // This refers to the state inside the generator, so both words must be read before the draws
      // below advance it. std::get throws if the factory made a generator of the other kind.
      const auto& source = std::get<XoroshiroRandomSource>(generator.source());
      EXPECT_EQ(source.low(), as_word(at.at("state")[0])) << where << " at " << pos.dump();
      EXPECT_EQ(source.high(), as_word(at.at("state")[1])) << where << " at " << pos.dump();
      for (const Json& value : at.at("next_long"))
        EXPECT_EQ(generator.next_long(), as_long(value)) << where << " at " << pos.dump(), ++tally.values;
    }
  }
  std::printf("xoroshiro: %d seeds, %d values compared\n", tally.cases, tally.values);
}

// Same chain as for Xoroshiro, but the state and the factory are one word each, and names are
// keyed by their Java hash instead of a digest.
TEST(RandomOracle, Legacy) {
  Tally tally;
  for (const Json& entry : reference().at("legacy")) {
    const std::int64_t seed = as_long(entry.at("seed"));
    const std::string where = "legacy seed " + std::to_string(seed);
    ++tally.cases;
    // A single state word describes this generator completely, so one comparison covers the
    // seeding.
    EXPECT_EQ(legacy_random_from_seed(seed).state(), as_word(entry.at("state"))) << where;
    expect_plain_draws<std::int32_t>(
        entry, [&] { return legacy_random_from_seed(seed); }, where, tally);
    const PositionalRandomFactory factory = derive_positional_factory(seed, true);
    EXPECT_TRUE(factory.is_legacy());
    EXPECT_EQ(factory.seed_word(), as_word(entry.at("fork_positional"))) << where;
    for (const Json& named : entry.at("from_hash_of")) {
      const std::string name = named.at("name").get<std::string>();
      // Checked apart from the draws so that a wrong hash is not mistaken for a fault in the
      // generator it seeds.
      EXPECT_EQ(java_string_hash(name), named.at("java_hash").get<std::int32_t>()) << name;
      RandomGenerator generator = factory.from_hash_of(name);
      for (const Json& value : named.at("next_long")) {
        EXPECT_EQ(generator.next_long(), as_long(value)) << where << " " << name;
        ++tally.values;
      }
    }
    for (const Json& at : entry.at("at")) {
      const Json& pos = at.at("pos");
      // Positions are judged by their draws alone here; the seed that a block position maps to has
      // its own test below.
      RandomGenerator generator =
          factory.at(pos[0].get<std::int32_t>(), pos[1].get<std::int32_t>(), pos[2].get<std::int32_t>());
      for (const Json& value : at.at("next_long"))
        EXPECT_EQ(generator.next_long(), as_long(value)) << where << " at " << pos.dump(), ++tally.values;
    }
  }
  std::printf("legacy: %d seeds, %d values compared\n", tally.cases, tally.values);
}

// Covers the position hash by itself, without a factory word or a generator on top that could hide
// which part differs.
TEST(RandomOracle, BlockPositionSeed) {
  int count = 0;
  for (const Json& entry : reference().at("get_seed")) {
    const Json& pos = entry.at("pos");
    EXPECT_EQ(block_position_seed(pos[0].get<std::int32_t>(), pos[1].get<std::int32_t>(), pos[2].get<std::int32_t>()),
              as_long(entry.at("value")))
        << pos.dump();
    ++count;
  }
  std::printf("get_seed: %d positions\n", count);
}

// Tests the name digest alone, including how its bytes are split into two words.
TEST(RandomOracle, NameDigestWords) {
  int count = 0;
  for (const Json& entry : reference().at("md5")) {
    const std::string name = entry.at("name").get<std::string>();
    // A zero factory leaves the digest words themselves.
    const XoroshiroRandomSource random = xoroshiro_from_hash_of(0, 0, name);
    // Words with the top bit set stand in the reference as negative numbers; as_word restores them
    // before the comparison.
    EXPECT_EQ(random.low(), as_word(entry.at("words")[0])) << name;
    EXPECT_EQ(random.high(), as_word(entry.at("words")[1])) << name;
    ++count;
  }
  std::printf("md5: %d names\n", count);
}

}  // namespace
}  // namespace vrl::wg
