/*
 * Checks that biome source JSON builds the right alternative of a variant, and that the rules
 * picking a biome from coordinates or erosion hold at their boundaries. The build tests run from
 * lenient input, where odd JSON falls back to plains, to lists that must be refused with an exact
 * message. The rule tests call the free functions directly, with values on both sides of a
 * threshold and below zero, where rounding down and truncation differ.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_io.h"
#include "worldgen_core/biome/biome_rules.h"
#include "worldgen_core/biome/biome_source.h"

namespace vrl::wg {
namespace {

json::SortedJson parse(const char* text) { return json::SortedJson::parse(text); }

std::string fixed_biome(const char* text) {
  const auto source = build_biome_source(parse(text));
  EXPECT_TRUE(source.has_value()) << text;
  // The checks here are non-fatal because gtest's fatal ones need a void function. The empty
  // string then fails the caller's comparison too, as no case expects it.
  if (!source) return "";
  const auto* fixed = std::get_if<FixedBiomeSource>(&*source);
  EXPECT_NE(fixed, nullptr) << text;
  return fixed ? fixed->biome : "";
}

TEST(BiomeSourceBuild, FixedAndFallbacks) {
  // An id with no namespace, or an empty one before the colon, gets "minecraft:". A type from
  // another namespace is not the fixed type, so its biome is ignored and plains results.
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"type": "minecraft:fixed", "biome": "desert"})", "minecraft:desert"},
      {R"({"type": "fixed", "biome": ":badlands"})", "minecraft:badlands"},
      {R"({"type": "fixed", "biome": "mod:crystal"})", "mod:crystal"},
      {R"({"type": "fixed", "biome": 3})", "minecraft:plains"},
      {R"({"type": "othermod:fixed", "biome": "minecraft:desert"})", "minecraft:plains"},
      {R"({"type": "minecraft:unknown"})", "minecraft:plains"},
      {R"({"type": 4})", "minecraft:plains"},
      {R"({"biome": "minecraft:desert"})", "minecraft:plains"},
      {R"(null)", "minecraft:plains"},
      {R"(["minecraft:fixed"])", "minecraft:plains"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_biome(c.json), c.expected) << c.json;
}

TEST(BiomeSourceBuild, KindsAndErrors) {
  // A checkerboard's "biomes" may be a single string, which counts as a list of one, while the
  // number 5 is refused like a missing list. A multi-noise source with just a preset fails as an
  // empty list does.
  const struct {
    const char* json;
    std::size_t kind;  // variant index, or npos for an error
    const char* error;
  } cases[] = {
      {R"({"type": "minecraft:the_end"})", 3, ""},
      {R"({"type": "the_end"})", 3, ""},
      {R"({"type": "multi_noise", "biomes": [{"biome": "desert", "parameters": {}}]})", 2, ""},
      {R"({"type": "multi_noise", "biomes": []})", std::string::npos,
       "At least one point is required to build search tree"},
      {R"({"type": "multi_noise", "preset": "minecraft:overworld"})", std::string::npos,
       "At least one point is required to build search tree"},
      {R"({"type": "checkerboard", "biomes": []})", std::string::npos,
       "Cannot create checkerboard biome source without biomes"},
      {R"({"type": "checkerboard"})", std::string::npos, "Cannot create checkerboard biome source without biomes"},
      {R"({"type": "checkerboard", "biomes": 5})", std::string::npos,
       "Cannot create checkerboard biome source without biomes"},
      {R"({"type": "checkerboard", "biomes": "a"})", 1, ""},
  };
  for (const auto& c : cases) {
    const auto source = build_biome_source(parse(c.json));
    if (c.kind == std::string::npos) {
      ASSERT_FALSE(source.has_value()) << c.json;
      EXPECT_EQ(source.error(), c.error) << c.json;
    } else {
      // The message operand runs only when the assertion fails, so error() is not called on a
      // source that built.
      ASSERT_TRUE(source.has_value()) << c.json << ": " << source.error();
      EXPECT_EQ(source->index(), c.kind) << c.json;
    }
  }
}

TEST(BiomeSourceBuild, MultiNoiseNormalisesIdsAndKeepsListOrder) {
  ClimateSearchHint hint;
  const auto source = build_biome_source(parse(R"({"type": "minecraft:multi_noise", "biomes": [
      {"biome": "desert", "parameters": {"temperature": 0.5}},
      {"biome": "minecraft:desert_twin", "parameters": {"temperature": 0.5}},
      "not an object",
      {"biome": "mod:cold", "parameters": {"temperature": -0.5}}]})"));
  ASSERT_TRUE(source.has_value());
  const auto& tree = std::get<MultiNoiseBiomeSource>(*source).tree;
  // The string element still takes a slot, as a plains entry with an all-zero region, so indexes
  // match the JSON list.
  ASSERT_EQ(tree.entry_count(), 4u);
  EXPECT_EQ(tree.entry_biome(0), "minecraft:desert");
  EXPECT_EQ(tree.entry_biome(2), "minecraft:plains");
  EXPECT_EQ(tree.entry_biome(3), "mod:cold");
  // Entries 0 and 1 both lie at distance 0. The hint is still fresh here, so no warm start can
  // favour the twin.
  EXPECT_EQ(tree.search(TargetPoint{0.5, 0, 0, 0, 0, 0}, hint), "minecraft:desert");
  // In fixed point the target is -4000: mod:cold at -5000 is 1000 away, plains at 0 is 4000 away.
  // The hint now holds desert, which must not sway a search without a tie.
  EXPECT_EQ(tree.search(TargetPoint{-0.4, 0, 0, 0, 0, 0}, hint), "mod:cold");
  EXPECT_EQ(tree.search(TargetPoint{0.1, 0, 0, 0, 0, 0}, hint), "minecraft:plains");
}

TEST(BiomeSourceBuild, CheckerboardShiftAndIds) {
  // The expected shift is the scale rounded down plus 2: 3.7 gives 3 + 2 = 5 and -2.5 gives -3 + 2
  // = -1. A text scale acts like a missing one and gives 4. For 1e300, the result 1 matches
  // saturating to 64 bits, keeping the low 32 bits (-1) and adding 2.
  const struct {
    const char* json;
    std::int32_t shift;
    std::vector<std::string> biomes;
  } cases[] = {
      {R"({"type": "checkerboard", "biomes": ["a", "b"]})", 4, {"minecraft:a", "minecraft:b"}},
      {R"({"type": "checkerboard", "biomes": ["a"], "scale": 3.7})", 5, {"minecraft:a"}},
      {R"({"type": "checkerboard", "biomes": ["a"], "scale": -2.5})", -1, {"minecraft:a"}},
      {R"({"type": "checkerboard", "biomes": ["a"], "scale": "9"})", 4, {"minecraft:a"}},
      {R"({"type": "checkerboard", "biomes": ["a", 7, "x:y"], "scale": 1e300})",
       1,
       {"minecraft:a", "minecraft:", "x:y"}},
  };
  for (const auto& c : cases) {
    const auto source = build_biome_source(parse(c.json));
    ASSERT_TRUE(source.has_value()) << c.json;
    const auto& board = std::get<CheckerboardBiomeSource>(*source);
    EXPECT_EQ(board.shift, c.shift) << c.json;
    EXPECT_EQ(board.biomes, c.biomes) << c.json;
  }
}

TEST(BiomeRules, CheckerboardSquares) {
  const auto source = build_biome_source(parse(R"({"type": "minecraft:checkerboard", "biomes": ["a", "b"]})"));
  ASSERT_TRUE(source.has_value());
  const auto& board = std::get<CheckerboardBiomeSource>(*source);
  // With shift 4 a square is 16 quarts wide, and the two square numbers are added modulo 2. Quart
  // -17 is in square -2, so it gives "a"; -1 is in square -1 and gives "b".
  const struct {
    std::int32_t qx, qz;
    const char* expected;
  } cases[] = {
      {0, 0, "minecraft:a"},   {15, 0, "minecraft:a"}, {16, 0, "minecraft:b"},  {31, 0, "minecraft:b"},
      {32, 0, "minecraft:a"},  {-1, 0, "minecraft:b"}, {-16, 0, "minecraft:b"}, {-17, 0, "minecraft:a"},
      {16, 16, "minecraft:a"}, {0, -1, "minecraft:b"}, {-1, -1, "minecraft:a"},
  };
  for (const auto& c : cases) EXPECT_EQ(checkerboard_biome(board, c.qx, c.qz), c.expected) << c.qx << "," << c.qz;

  // A shift of 36 acts as 4, and 32 as 0: only its low five bits count.
  const CheckerboardBiomeSource wide{{"minecraft:a", "minecraft:b", "minecraft:c"}, 36};
  EXPECT_EQ(checkerboard_biome(wide, 16, 0), "minecraft:b");
  // Three biomes are needed for the checks below: a wrap by 2^32 changes a sum modulo 3 but not
  // modulo 2.
  const CheckerboardBiomeSource none{{"minecraft:a", "minecraft:b", "minecraft:c"}, 32};
  EXPECT_EQ(checkerboard_biome(none, 1, 1), "minecraft:c");
  // The remainder must be floored: -1 modulo 3 is 2, where C++'s % would give -1, which is no
  // valid index.
  EXPECT_EQ(checkerboard_biome(none, -1, 0), "minecraft:c");
  // The sum does not wrap at 32 bits: 2^32 - 2 is 2 modulo 3 (wrapped, -2
  // would give 1).
  EXPECT_EQ(checkerboard_biome(none, INT32_MAX, INT32_MAX), "minecraft:c");
}

TEST(BiomeRules, EndCentralIslandAndProbe) {
  // Chunks round toward negative infinity: quart 259 is chunk 64, on the
  // island (64^2 = 4096), quart -257 is chunk -65, outside.
  const struct {
    // On the diagonal, quart 181 is chunk 45 and 2 * 45^2 = 4050 stays within 4096, while 184 is
    // chunk 46 and 4232 lies outside.
    std::int32_t qx, qz;
    bool outside;
  } cases[] = {{256, 0, false}, {259, 0, false}, {260, 0, true},    {-256, 0, false},
               {-257, 0, true}, {0, -257, true}, {181, 181, false}, {184, 184, true}};
  for (const auto& c : cases) EXPECT_EQ(end_erosion_probe(c.qx, 0, c.qz).has_value(), c.outside) << c.qx << "," << c.qz;
  const auto probe = end_erosion_probe(300, 5, 0);  // chunk 75
  ASSERT_TRUE(probe.has_value());
  // The probe sits at the chunk's middle in blocks, 75 * 16 + 8 = 1208, whereas y is just the
  // quart height times 4.
  EXPECT_EQ(probe->x, (2 * 75 + 1) * 8);
  EXPECT_EQ(probe->y, 20);
  EXPECT_EQ(probe->z, 8);
  const auto negative = end_erosion_probe(-300, -3, -1);  // chunk -75, -1
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(negative->x, (2 * -75 + 1) * 8);
  EXPECT_EQ(negative->y, -12);
  EXPECT_EQ(negative->z, -8);
}

TEST(BiomeRules, EndBiomeForErosion) {
  // The three thresholds are exact in binary, so equality is really tested: 0.25 and -0.0625 both
  // belong to midlands, -0.21875 to barrens. NaN compares false with any threshold and must end in
  // barrens.
  const struct {
    double erosion;
    const char* expected;
  } cases[] = {
      {0.26, "minecraft:end_highlands"},       {0.25, "minecraft:end_midlands"},
      {-0.0625, "minecraft:end_midlands"},     {-0.0626, "minecraft:end_barrens"},
      {-0.21875, "minecraft:end_barrens"},     {-0.21876, "minecraft:small_end_islands"},
      {std::nan(""), "minecraft:end_barrens"},
  };
  for (const auto& c : cases) EXPECT_EQ(end_biome_for_erosion(c.erosion), c.expected) << c.erosion;
}

}  // namespace
}  // namespace vrl::wg
