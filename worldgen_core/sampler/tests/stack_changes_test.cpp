// Numeric changes of a stack document: where a pointer leads, what is
// refused and with which text, and the JSON form the commands read.
#include <gtest/gtest.h>

#include <limits>

#include "platform/json_io.h"
#include "worldgen_core/sampler/column/stack_changes.h"

namespace vrl::wg {
namespace {

// Each call parses a new document, because apply_stack_changes edits its argument in place and one
// case must not see another's edits. The odd entries serve the tables below: "a/b" and "a~1" need
// pointer escapes, "7" is an object key that looks like an array index, "x" is a non-number inside
// an array, and biomeSourceJson is null rather than absent.
StackDocument stack() {
  return StackDocument::parse(R"({
    "densityFunctions": {"a:f": {"argument": {"points": [{"value": 1}, {"value": 2}], "a/b": 3, "a~1": 4, "7": 5}}},
    "noises": {"a:n": {"firstOctave": -7, "amplitudes": [1.0, "x"]}},
    "noiseGeneratorSettingsJson": {"noise": {"min_y": -64}},
    "biomeSourceJson": null
  })");
}

TEST(StackChanges, PointersLeadWhereTheirSegmentsSay) {
  struct Case {
    StackNumericChange change;
    // The change's own pointer starts inside the resource, so this one adds the section and
    // resource id in front. Escapes are written the same way in both.
    const char* where;  // pointer of the number that must change, from the document root
  };
  // In a JSON pointer ~1 stands for a slash and ~0 for a tilde. So a~1b reaches the key "a/b" (3),
  // and a~01 reaches the key "a~1" (4); decoding ~0 before ~1 would turn the latter into "a/" and
  // miss it. The segment 7 must be taken as a key because its parent is an object, while 0 under
  // amplitudes is an index. Noise settings exist once per stack, so their resource id is empty.
  const Case cases[] = {
      {{StackChangeKind::density_function, "a:f", "/argument/points/1/value", 9.5},
       "/densityFunctions/a:f/argument/points/1/value"},
      {{StackChangeKind::density_function, "a:f", "/argument/a~1b", 9.5}, "/densityFunctions/a:f/argument/a~1b"},
      {{StackChangeKind::density_function, "a:f", "/argument/a~01", 9.5}, "/densityFunctions/a:f/argument/a~01"},
      {{StackChangeKind::density_function, "a:f", "/argument/7", 9.5}, "/densityFunctions/a:f/argument/7"},
      {{StackChangeKind::noise, "a:n", "/amplitudes/0", 9.5}, "/noises/a:n/amplitudes/0"},
      {{StackChangeKind::noise_settings, "", "/noise/min_y", 9.5}, "/noiseGeneratorSettingsJson/noise/min_y"},
  };
  for (const Case& c : cases) {
    StackDocument document = stack();
    ASSERT_TRUE(apply_stack_changes(document, std::vector{c.change})) << c.where;
    EXPECT_EQ(document.at(StackDocument::json_pointer(c.where)), 9.5) << c.where;
    // Comparing against a second document with just that one number replaced shows that nothing
    // else in the stack was touched.
    StackDocument expected = stack();
    expected.at(StackDocument::json_pointer(c.where)) = 9.5;
    EXPECT_EQ(document, expected) << c.where;
  }
}

TEST(StackChanges, ALaterChangeOfANumberWins) {
  StackDocument document = stack();
  // Both changes name the same number, so the result depends only on the order of application: -7
  // becomes 1, then 2.
  const std::vector<StackNumericChange> changes{{StackChangeKind::noise, "a:n", "/firstOctave", 1.0},
                                                {StackChangeKind::noise, "a:n", "/firstOctave", 2.0}};
  ASSERT_TRUE(apply_stack_changes(document, changes));
  EXPECT_EQ(document["noises"]["a:n"]["firstOctave"], 2.0);
}

TEST(StackChanges, ChangesThatCannotBeMadeAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    StackNumericChange change;
    const char* error;
  };
  // The rows go from the value inwards: a non-finite number, a section that is null, a missing id
  // for a kind that needs one, an unknown id, then pointers. Those end at an object (/argument), a
  // string (/amplitudes/1), one past the end of a two-element array (/amplitudes/2) and an absent
  // key (/noise/max_y). The last four share one message, so a change can replace an existing
  // number but never create one. The message names the resource as kind:id, or by kind alone when
  // there is no id.
  const Case cases[] = {
      {{StackChangeKind::noise, "a:n", "/firstOctave", nan}, "Numeric override value must be finite (got NaN)."},
      {{StackChangeKind::biome_source, "", "/x", 1.0}, "Preview stack has no biome_source JSON to override."},
      {{StackChangeKind::noise, "", "/firstOctave", 1.0}, "Numeric override for \"noise\" requires a resource id."},
      {{StackChangeKind::density_function, "a:g", "/x", 1.0},
       "Override resource missing from preview stack: density_function:a:g"},
      {{StackChangeKind::density_function, "a:f", "/", 1.0},
       "Override pointer must target a nested numeric value: \"/\""},
      {{StackChangeKind::density_function, "a:f", "/argument", 1.0},
       "Override pointer \"/argument\" does not resolve to a finite number in density_function:a:f"},
      {{StackChangeKind::noise, "a:n", "/amplitudes/1", 1.0},
       "Override pointer \"/amplitudes/1\" does not resolve to a finite number in noise:a:n"},
      {{StackChangeKind::noise, "a:n", "/amplitudes/2", 1.0},
       "Override pointer \"/amplitudes/2\" does not resolve to a finite number in noise:a:n"},
      {{StackChangeKind::noise_settings, "", "/noise/max_y", 1.0},
       "Override pointer \"/noise/max_y\" does not resolve to a finite number in noise_settings"},
  };
  for (const Case& c : cases) {
    StackDocument document = stack();
    auto applied = apply_stack_changes(document, std::vector{c.change});
    // Stops here on an unexpected success, since there would be no error text to compare.
    ASSERT_FALSE(applied.has_value()) << c.error;
    EXPECT_EQ(applied.error(), c.error);
  }
}

TEST(StackChanges, ReadFromTheirJsonForm) {
  // The unknown key "note" is ignored, and the integer -3 is accepted and read as a double.
  auto change = stack_change_from_json(
      json::Json::parse(R"({"kind":"noise","resource":"a:n","pointer":"/firstOctave","value":-3,"note":1})"));
  ASSERT_TRUE(change.has_value()) << change.error();
  EXPECT_EQ(change->kind, StackChangeKind::noise);
  EXPECT_EQ(change->resource, "a:n");
  EXPECT_EQ(change->pointer, "/firstOctave");
  EXPECT_EQ(change->value, -3.0);
  // The reader takes the key-sorting JSON type too. A null resource reads as the empty id, unlike
  // the number 3 below, which is refused.
  auto no_resource = stack_change_from_json(
      json::SortedJson::parse(R"({"kind":"biome_source","resource":null,"pointer":"/a","value":1.5})"));
  ASSERT_TRUE(no_resource.has_value());
  EXPECT_EQ(no_resource->resource, "");
  // In turn: not an object, an unknown kind, a resource that is neither string nor null, no
  // pointer, and a number written as a string.
  for (const char* refused :
       {R"([])", R"({"kind":"nope","pointer":"/a","value":1})",
        R"({"kind":"noise","resource":3,"pointer":"/a","value":1})", R"({"kind":"noise","resource":"a","value":1})",
        R"({"kind":"noise","resource":"a","pointer":"/a","value":"1"})"}) {
    EXPECT_FALSE(stack_change_from_json(json::Json::parse(refused)).has_value()) << refused;
  }
}

}  // namespace
}  // namespace vrl::wg
