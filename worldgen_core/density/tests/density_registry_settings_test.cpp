// Noise parameters, the density registry, noise settings and the router.
#include <gtest/gtest.h>

#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/density/tests/density_test_support.h"

namespace vrl::wg {
namespace {

using testing::json_of;

TEST(NoiseParameters, FirstOctaveIsFlooredAndSaturated) {
  // Rounding goes down rather than toward zero, so -7.5 becomes -8. Values beyond the 32-bit range
  // stop at its ends instead of wrapping, and the quoted "3" is not taken as a number, so it
  // leaves 0.
  const std::pair<std::string_view, std::int32_t> cases[] = {
      {"-7.5", -8}, {"2.5", 2}, {"1e12", 2147483647}, {"-1e12", -2147483647 - 1}, {R"("3")", 0},
  };
  for (const auto& [value, expected] : cases) {
    const std::string text = R"({"firstOctave": )" + std::string(value) + "}";
    EXPECT_EQ(parse_noise_parameters(json_of(text)).first_octave, expected) << value;
  }
}

TEST(NoiseParameters, AmplitudesAndShapes) {
  // An entry that is not a number still takes its place as 0.0. That keeps 2.5 at index 3;
  // dropping the bad entries would shift it to index 1.
  EXPECT_EQ(parse_noise_parameters(json_of(R"({"amplitudes": [1, "a", null, 2.5]})")).amplitudes,
            (std::vector<double>{1.0, 0.0, 0.0, 2.5}));
  // An object is not read as a list, even when its member is a number.
  EXPECT_TRUE(parse_noise_parameters(json_of(R"({"amplitudes": {"a": 1}})")).amplitudes.empty());
  // The parser returns plain parameters with no error channel, so a value that is not an object
  // has to come out as the defaults.
  for (std::string_view bare : {"3", R"("text")", "null"}) {
    const NoiseParameters parameters = parse_noise_parameters(json_of(bare));
    EXPECT_EQ(parameters.first_octave, 0);
    EXPECT_TRUE(parameters.amplitudes.empty());
  }
}

TEST(DensityRegistry, NormalisedIdsLastKeyWins) {
  // An id without a namespace gets "minecraft:", so "foo" and "minecraft:foo" compete for one
  // entry. The noises show that sorted order decides and not text order: "n" is written first, yet
  // it sorts last and its -1 wins.
  auto registry = load_density_registry(
      json_of(R"({"foo": 1, "minecraft:foo": 2, "minecraft:xyz": 3, "xyz": 4, "mod:a": 5})"),
      json_of(R"({"n": {"firstOctave": -1}, "minecraft:n": {"firstOctave": -2}, "weird": 7})"), false);
  ASSERT_TRUE(registry.has_value());
  // Gives -1.0 for a missing id, a value no entry above uses, so a failed lookup cannot pass for a
  // hit.
  const auto value_of = [&](const std::string& id) {
    auto found = lookup_density_function(*registry, id);
    return found ? (*found)->as<density::Constant>().value : -1.0;
  };
  EXPECT_EQ(value_of("minecraft:foo"), 2.0);  // "foo" sorts before "minecraft:foo"
  EXPECT_EQ(value_of("minecraft:xyz"), 4.0);  // "xyz" sorts after it
  EXPECT_EQ(value_of("mod:a"), 5.0);
  EXPECT_EQ(registry->noises.at("minecraft:n").first_octave, -1);  // "n" sorts after "minecraft:n"
  // The value 7 is no object, but the noise is still registered under its id instead of failing
  // the load.
  EXPECT_TRUE(registry->noises.contains("minecraft:weird"));
  EXPECT_EQ(lookup_density_function(*registry, "minecraft:nothing").error(),
            "missing density function 'minecraft:nothing' in registry");
}

TEST(DensityRegistry, EmptyMapsAndFailures) {
  auto empty = load_density_registry(json_of("{}"), json_of("{}"), false);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->density_functions.empty());
  // Every value is parsed, even one a later key replaces; the first failure in
  // key order decides the text.
  auto failing = load_density_registry(
      json_of(R"({"b": {"type": "moredfs:sin"}, "a": {"type": "moredfs:cos"}, "minecraft:a": 1})"), json_of("{}"),
      true);
  // The sorted keys are "a", "b", "minecraft:a". The cosine under "a" therefore fails first,
  // although "b" comes first in the text and the valid 1 under "minecraft:a" would have replaced
  // it.
  ASSERT_FALSE(failing.has_value());
  EXPECT_NE(failing.error().find("'moredfs:cos'"), std::string::npos);
  // A dangling reference loads; only compilation resolves it.
  EXPECT_TRUE(load_density_registry(json_of(R"({"a": "nowhere"})"), json_of("{}"), false).has_value());
}

TEST(NoiseSettings, DefaultsAndIntegers) {
  auto defaults = parse_noise_settings(json_of("{}"), false);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->min_y, 0);
  EXPECT_EQ(defaults->height, 256);
  EXPECT_EQ(defaults->size_horizontal, 1);
  EXPECT_EQ(defaults->size_vertical, 1);
  EXPECT_FALSE(defaults->legacy_random_source);
  // Without a router each slot still holds a constant 0 node, so callers can dereference an entry
  // without a null check.
  for (const DensityRef& entry : defaults->router.entries) {
    EXPECT_EQ(entry->kind(), DensityKind::constant);
    EXPECT_EQ(entry->as<density::Constant>().value, 0.0);
  }

  // The same integer rules as for firstOctave: -64.5 floors to -65, 384.9 to 384, and 1e10
  // saturates. The string "2" falls back to the field's default of 1, and the number 1 does not
  // count as true.
  auto read = parse_noise_settings(
      json_of(R"({"noise": {"min_y": -64.5, "height": 384.9, "size_horizontal": 1e10, "size_vertical": "2"},
                  "legacy_random_source": 1})"),
      false);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->min_y, -65);
  EXPECT_EQ(read->height, 384);
  EXPECT_EQ(read->size_horizontal, 2147483647);
  EXPECT_EQ(read->size_vertical, 1);
  EXPECT_FALSE(read->legacy_random_source);

  // The document here is a JSON string whose text happens to be an object. It is not parsed a
  // second time, so the flag inside it has no effect.
  auto text = parse_noise_settings(json_of(R"("{\"legacy_random_source\": true}")"), false);
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(text->legacy_random_source);
  // A "noise" that is not an object gives the default sizes and does not disturb the flag beside
  // it.
  auto legacy = parse_noise_settings(json_of(R"({"legacy_random_source": true, "noise": 5})"), false);
  EXPECT_TRUE(legacy->legacy_random_source);
  EXPECT_EQ(legacy->height, 256);
}

TEST(NoiseSettings, RouterEntriesAndFieldNames) {
  auto settings = parse_noise_settings(json_of(R"({"noise_router": {"final_density": 3, "temperature": 5}})"), false);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->router[RouterSlot::final_density]->as<density::Constant>().value, 3.0);
  EXPECT_EQ(settings->router[RouterSlot::barrier]->as<density::Constant>().value, 0.0);

  // An unknown name gives -1.0, which sets it apart from a known slot left at its default of 0.0.
  const auto field = [&](std::string_view name) -> double {
    const auto slot = router_slot_from_field_name(name);
    return slot ? settings->router[*slot]->as<density::Constant>().value : -1.0;
  };
  // Lookup by field name takes the camelCase form, while the JSON above uses snake_case keys.
  // "temperature" is spelled alike in both, so it is found either way.
  EXPECT_EQ(field("finalDensity"), 3.0);
  EXPECT_EQ(field("final_density"), -1.0);
  EXPECT_EQ(field("temperature"), 5.0);
  EXPECT_EQ(field("veinGap"), 0.0);
  EXPECT_EQ(field("preliminary_surface_level"), -1.0);
}

TEST(NoiseSettings, RouterFailureStopsAtTheFirstFailingEntry) {
  auto settings =
      parse_noise_settings(json_of(R"({"noise_router": {"vein_gap": {"type": "moredfs:sin"}, "barrier": 1}})"), true);
  // One entry that cannot be parsed fails the settings as a whole, even though "barrier" is valid.
  ASSERT_FALSE(settings.has_value());
  EXPECT_NE(settings.error().find("'moredfs:sin'"), std::string::npos);
  // Without the mode the same settings parse.
  EXPECT_TRUE(
      parse_noise_settings(json_of(R"({"noise_router": {"vein_gap": {"type": "moredfs:sin"}}})"), false).has_value());
}

}  // namespace
}  // namespace vrl::wg
