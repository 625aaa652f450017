// Every case of the reference noise values, rebuilt from the generator the
// case names and compared bit for bit at every position.
#include <bit>
#include <functional>
#include <memory>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/noise/blended_noise.h"
#include "worldgen_core/noise/end_islands.h"
#include "worldgen_core/noise/improved_noise.h"
#include "worldgen_core/noise/normal_noise.h"
#include "worldgen_core/noise/perlin_noise.h"
#include "worldgen_core/noise/simplex_noise.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {
namespace {

using json::Json;

// The file is parsed on the first call and kept for the whole run, so references into it, such as
// the test's entries, stay valid.
const Json& reference() {
  static const Json data = testing::read_json(testing::oracle_dir() / "noise.json");
  return data;
}

// Comparing bit patterns is stricter than ==: 0.0 and -0.0 differ, while a NaN matches a NaN of
// the same bits.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The generator a case was built from, as its "random" field describes it.
RandomGenerator generator_of(const Json& entry) {
  const std::string how = entry.at("random").get<std::string>();
  // The seed is stored as text and parsed as a signed 64-bit integer; std::stoll throws if it is
  // malformed or out of range.
  const std::int64_t seed = std::stoll(entry.at("seed").get<std::string>());
  if (how == "XoroshiroRandom(seed)") return xoroshiro_from_seed(seed);
  if (how == "LegacyRandom(seed)") return legacy_random_from_seed(seed);
  // The factory first draws its key from the seeded generator, then mixes in the case's noise
  // name, so both fields decide the result.
  if (how == "XoroshiroRandom(seed).forkPositional().fromHashOf(noise id)") {
    return derive_positional_factory(seed, false).from_hash_of(entry.at("noise").get<std::string>());
  }
  if (how == "LegacyRandom(seed).forkPositional().fromHashOf(noise id)") {
    return derive_positional_factory(seed, true).from_hash_of(entry.at("noise").get<std::string>());
  }
  // Here the description itself fixes the name, so the entry's "noise" field is not read.
  if (how == "XoroshiroRandom(seed).forkPositional().fromHashOf(\"minecraft:terrain\")") {
    return derive_positional_factory(seed, false).from_hash_of("minecraft:terrain");
  }
  // The failure is recorded without stopping, and the generator returned after it only lets the
  // function finish.
  ADD_FAILURE() << "unknown generator description: " << how;
  return legacy_random_from_seed(seed);
}

// A missing "layout" reads as empty text and so counts as not legacy. The layout picks the
// creation function, independently of which generator "random" names.
bool legacy_layout(const Json& entry) { return entry.value("layout", std::string()) == "legacy"; }

// Samples one case at each of its positions.
std::function<double(const Json&)> sampler_of(const Json& entry) {
  // The noise is built once per case and captured by the returned function, which therefore stays
  // usable after the local generator is gone.
  const std::string kind = entry.at("kind").get<std::string>();
  const std::int64_t seed = std::stoll(entry.at("seed").get<std::string>());
  if (kind == "improved") {
    RandomGenerator random = generator_of(entry);
    auto noise = std::make_shared<ImprovedNoise>(create_improved_noise(random));
    const Json& offsets = entry.at("offsets");
    // Offsets are compared before any sample, so a wrong draw while building the noise shows up
    // apart from an error in the sampling arithmetic.
    EXPECT_TRUE(same_bits(noise->x_offset, offsets[0].get<double>()) &&
                same_bits(noise->y_offset, offsets[1].get<double>()) &&
                same_bits(noise->z_offset, offsets[2].get<double>()))
        << "offsets of improved noise, seed " << seed;
    return [noise](const Json& p) {
      // Positions of this kind hold five numbers: x, y, z, then the y scale and the y maximum.
      return improved_noise_sample(*noise, p[0].get<double>(), p[1].get<double>(), p[2].get<double>(),
                                   p[3].get<double>(), p[4].get<double>());
    };
  }
  if (kind == "perlin" || kind == "normal") {
    RandomGenerator random = generator_of(entry);
    const int first_octave = entry.at("first_octave").get<int>();
    const auto amplitudes = entry.at("amplitudes").get<std::vector<double>>();
    if (kind == "perlin") {
      Result<PerlinNoise> made = legacy_layout(entry) ? create_legacy_perlin_noise(random, first_octave, amplitudes)
                                                      : create_perlin_noise(random, first_octave, amplitudes);
      // EXPECT is used because gtest's ASSERT macros return without a value, which a function
      // returning a sampler cannot do.
      EXPECT_TRUE(made.has_value());
      auto noise = std::make_shared<PerlinNoise>(std::move(*made));
      return [noise](const Json& p) {
        return perlin_noise_sample(*noise, p[0].get<double>(), p[1].get<double>(), p[2].get<double>());
      };
    }
    Result<NormalNoiseHandle> made = legacy_layout(entry) ? create_legacy_normal_noise(random, first_octave, amplitudes)
                                                          : create_normal_noise(random, first_octave, amplitudes);
    EXPECT_TRUE(made.has_value());
    NormalNoiseHandle noise = *made;
    // The factor is checked on its own, which tells a wrong scaling apart from wrong octaves.
    EXPECT_TRUE(same_bits(noise->value_factor, entry.at("value_factor").get<double>()))
        << "value factor, seed " << seed;
    return [noise](const Json& p) {
      return normal_noise_sample(*noise, p[0].get<double>(), p[1].get<double>(), p[2].get<double>());
    };
  }
  if (kind == "blended") {
    RandomGenerator random = generator_of(entry);
    auto noise = std::make_shared<BlendedNoise>(
        create_blended_noise(random, entry.at("xz_scale").get<double>(), entry.at("y_scale").get<double>(),
                             entry.at("xz_factor").get<double>(), entry.at("y_factor").get<double>(),
                             entry.at("smear_scale_multiplier").get<double>()));
    return [noise](const Json& p) {
      return blended_noise_sample(*noise, p[0].get<double>(), p[1].get<double>(), p[2].get<double>());
    };
  }
  if (kind == "simplex") {
    RandomGenerator random = generator_of(entry);
    auto noise = std::make_shared<SimplexNoise>(create_simplex_noise(random));
    return [noise](const Json& p) { return simplex_noise_2d(*noise, p[0].get<double>(), p[1].get<double>()); };
  }
  if (kind == "end_island_height") {
    // This description is checked here and not passed to generator_of, which would reject it;
    // create_end_islands_noise does its own seeding and skipping from the seed alone.
    EXPECT_EQ(entry.at("random").get<std::string>(), "LegacyRandom(seed), skip 17292, SimplexNoise");
    SimplexNoiseHandle noise = create_end_islands_noise(seed);
    return [noise](const Json& p) {
      // Positions are two 32-bit integers here, and the height is converted to the double that the
      // bit comparison takes.
      return static_cast<double>(end_islands_height(*noise, p[0].get<std::int32_t>(), p[1].get<std::int32_t>()));
    };
  }
  ADD_FAILURE() << "unknown kind " << kind;
  // A sampler of zeros lets the remaining cases run after the failure is recorded.
  return [](const Json&) { return 0.0; };
}

TEST(NoiseOracle, EveryCaseBitForBit) {
  struct Count {
    int cases = 0, positions = 0, equal = 0;
  };
  // Counts are grouped by the printed label, and the map's ordering lists the summary
  // alphabetically.
  std::map<std::string, Count> per_kind;
  for (const Json& entry : reference().at("cases")) {
    std::string kind = entry.at("kind").get<std::string>();
    // A stated layout takes precedence over the generator: "perlin" with layout "legacy" becomes
    // "perlin (legacy layout)", even if its random is also legacy. End island cases without a
    // layout become "end_island_height (legacy random)".
    if (entry.contains("layout"))
      kind += " (" + entry.at("layout").get<std::string>() + " layout)";
    else if (entry.at("random").get<std::string>().starts_with("Legacy"))
      kind += " (legacy random)";
    const auto sample = sampler_of(entry);
    Count& count = per_kind[kind];
    ++count.cases;
    const Json& positions = entry.at("positions");
    const Json& values = entry.at("values");
    // This check is fatal because the loop below indexes both arrays with one counter; stopping
    // here also skips the summary.
    ASSERT_EQ(positions.size(), values.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const double expected = values[i].get<double>();
      const double actual = sample(positions[i]);
      ++count.positions;
      if (same_bits(expected, actual)) {
        ++count.equal;
      } else {
        // Mismatches are not fatal, so each differing position is reported; "noise" defaults to
        // empty for cases without a name.
        ADD_FAILURE() << kind << " seed " << entry.at("seed").get<std::string>() << " "
                      << entry.value("noise", std::string()) << " at " << positions[i].dump() << ": expected "
                      << expected << ", got " << actual;
      }
    }
  }
  for (const auto& [kind, count] : per_kind) {
    std::printf("%-36s %2d cases, %5d/%5d positions equal\n", kind.c_str(), count.cases, count.equal, count.positions);
  }
}

}  // namespace
}  // namespace vrl::wg
