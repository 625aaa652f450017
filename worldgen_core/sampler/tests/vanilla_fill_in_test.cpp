/*
 * Runs the vanilla fill-in on small preview-stack documents and checks which members it adds,
 * which it keeps and when it does nothing. A document is typically built with vanilla(), completed
 * by filled() and then read member by member. The last cases go through a sampler service instead,
 * where installing a document completes it and the stored one is read back by revision. The
 * expected values rest on the carried data and change with it.
 */
#include "platform/json_io.h"
#include "worldgen_core/sampler/service/vanilla_fill_in.h"

#include <gtest/gtest.h>

#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/tests/synthetic_stack.h"

namespace vrl::wg {
namespace {

// The extra text goes in just before the closing brace, so it must be empty or start with a comma:
// ,"y":64 gives an object of three members.
StackDocument vanilla(const std::string& extra = "") {
  return StackDocument::parse(R"({"schema":"veyra-relief-lab-next.preview-stack.v1","seed":"0")" + extra + "}");
}

// Takes the document by value, so the caller's own stays unfilled and can be compared with the
// result. A failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value.
StackDocument filled(StackDocument document) {
  EXPECT_TRUE(fill_in_vanilla_preview_defaults(document).has_value());
  return document;
}

std::set<std::string> biome_ids(const StackDocument& source) {
  std::set<std::string> ids;
  for (const auto& entry : source["biomes"]) ids.insert(entry["biome"].get<std::string>());
  return ids;
}

TEST(VanillaFillIn, CompletesTheOverworldOf1_21_1) {
  const StackDocument document = filled(vanilla());
  EXPECT_EQ(document["surfaceDensityFunctionId"], "<none>");
  // The overworld's final density is an inline function, so the default id is taken.
  EXPECT_EQ(document["terrainDensityFunctionId"], "minecraft:overworld/sloped_cheese");
  EXPECT_EQ(document["y"], 320);
  // JSON equality treats 320 and 320.0 alike, so the integer type is checked separately.
  EXPECT_TRUE(document["y"].is_number_integer());
  EXPECT_EQ(document["project_down"], true);
  EXPECT_EQ(document["surface_biomes"], true);
  EXPECT_EQ(document["cave_view"], "off");
  EXPECT_EQ(document["levelMinY"], -64);
  EXPECT_EQ(document["levelMaxY"], 320);
  EXPECT_EQ(document["mdfMode"], false);
  EXPECT_EQ(document["biomeSourceJson"]["type"], "minecraft:multi_noise");
  EXPECT_TRUE(biome_ids(document["biomeSourceJson"]).contains("minecraft:cherry_grove"));
  EXPECT_TRUE(document["densityFunctions"].contains("minecraft:overworld/continents"));
  EXPECT_TRUE(document["noises"].contains("minecraft:continentalness"));
  EXPECT_EQ(document["noiseGeneratorSettingsJson"]["noise"]["min_y"], -64);
  EXPECT_FALSE(document.contains("minecraftVersion"));
}

TEST(VanillaFillIn, FollowsTheVersionsDimensionToItsGenerator) {
  // The version picks the data and the dimension picks the generator in it; the top is min_y plus
  // height, here 0 + 128.
  const StackDocument nether = filled(vanilla(R"(,"minecraftVersion":"1_21_4","dimension":"minecraft:the_nether")"));
  EXPECT_TRUE(biome_ids(nether["biomeSourceJson"]).contains("minecraft:basalt_deltas"));
  EXPECT_EQ(nether["levelMinY"], 0);
  EXPECT_EQ(nether["levelMaxY"], 128);
  EXPECT_EQ(nether["minecraftVersion"], "1_21_4");

  // An unknown dimension is no error: the overworld's generator is used.
  const StackDocument unknown_dimension = filled(vanilla(R"(,"dimension":"mod:elsewhere")"));
  EXPECT_TRUE(biome_ids(unknown_dimension["biomeSourceJson"]).contains("minecraft:plains"));
  EXPECT_EQ(unknown_dimension["levelMaxY"], 320);
}

// Only a stack built wholly from the carried data gets the carried surface
// helper, and only for its Estimate: one whose settings have a helper.
TEST(VanillaFillIn, NamesTheCarriedSurfaceHelperForEstimateOnly) {
  // A data member of the document's own, even an empty densityFunctions, is enough to leave the
  // helper out, while an estimate id of its own is kept.
  const struct {
    const char* extra;
    const char* helper;  // nullptr: no estimate named
  } cases[] = {
      {"", "minecraft:overworld/snowcapped_surface"},
      {R"(,"minecraftVersion":"1_19","dimension":"minecraft:overworld")", "minecraft:overworld/snowcapped_surface"},
      {R"(,"minecraftVersion":"1_21_11")", "minecraft:overworld/snowcapped_surface"},
      {R"(,"dimension":"minecraft:the_nether")", nullptr},
      {R"(,"dimension":"minecraft:the_end")", nullptr},
      {R"(,"surfaceDensityFunctionId":"<none>")", nullptr},
      {R"(,"noiseGeneratorSettingsJson":{"noise":{"min_y":0,"height":256}})", nullptr},
      {R"(,"densityFunctions":{})", nullptr},
      {R"(,"estimateSurfaceDensityFunctionId":"mod:own")", "mod:own"},
  };
  for (const auto& c : cases) {
    const StackDocument document = filled(vanilla(c.extra));
    if (c.helper == nullptr) {
      EXPECT_FALSE(document.contains("estimateSurfaceDensityFunctionId")) << c.extra;
    } else {
      EXPECT_EQ(document.value("estimateSurfaceDensityFunctionId", ""), c.helper) << c.extra;
    }
  }
}

TEST(VanillaFillIn, UnsupportedOrMissingVersionsUse1_21_1) {
  const StackDocument reference = filled(vanilla());
  for (const char* extra : {R"(,"minecraftVersion":"9_99")", R"(,"minecraftVersion":121)"}) {
    StackDocument document = filled(vanilla(extra));
    // The fill-in leaves the given version in place, and the reference has none; with it removed
    // the whole documents can be compared.
    document.erase("minecraftVersion");
    EXPECT_EQ(document, reference) << extra;
  }
}

TEST(VanillaFillIn, KeepsWhatTheDocumentAlreadyHas) {
  // Presence is what counts, not the value: null and the string "low" both stay, and levelMaxY is
  // still filled in on its own.
  const StackDocument document =
      filled(vanilla(R"(,"y":64,"cave_view":"full","terrainDensityFunctionId":null,"levelMinY":"low")"));
  EXPECT_EQ(document["y"], 64);
  EXPECT_EQ(document["cave_view"], "full");
  EXPECT_TRUE(document["terrainDensityFunctionId"].is_null());
  EXPECT_EQ(document["levelMinY"], "low");
  EXPECT_EQ(document["levelMaxY"], 320);
}

TEST(VanillaFillIn, OtherSchemasAndNonObjectsAreLeftAlone) {
  // Leaving a document alone still counts as success, since filled() expects a value.
  for (const char* text : {R"({"schema":"other","seed":"0"})", R"({"seed":"0"})", "[1]", "\"text\""}) {
    const StackDocument original = StackDocument::parse(text);
    EXPECT_EQ(filled(original), original) << text;
  }
}

TEST(VanillaFillIn, LevelHeightsFromTheSettingsNoise) {
  const struct {
    const char* settings;
    // max_y is min_y + height, as in -64 + 384 = 320, only when both are integers. Without an
    // integer min_y both defaults apply: 16.0 with 256 gives -64 and 320. Without an integer
    // height the given min_y is kept: 32 alone gives 32 and 320.
    std::int64_t min_y, max_y;
  } cases[] = {
      {R"({"noise":{"min_y":-64,"height":384}})", -64, 320},
      {R"({"noise":{"min_y":0,"height":256}})", 0, 256},
      {R"({"noise":{"min_y":16.0,"height":256}})", -64, 320},
      {R"({"noise":{"height":256}})", -64, 320},
      {R"({"noise":{"min_y":32}})", 32, 320},
      {R"({"noise":{"min_y":-64,"height":2.5}})", -64, 320},
      {R"({"noise":"flat"})", -64, 320},
      {R"("minecraft:overworld")", -64, 320},
  };
  for (const auto& c : cases) {
    const PreviewLevelHeights heights = preview_level_heights(StackDocument::parse(c.settings));
    EXPECT_EQ(heights.min_y, c.min_y) << c.settings;
    EXPECT_EQ(heights.max_y, c.max_y) << c.settings;
  }
}

TEST(ApplyPreviewStack, InstallsTheCompletedDocument) {
  SamplerService service =
      *spawn_sampler_threads(1, testing::synthetic_compiler(std::make_shared<testing::SyntheticHooks>()));
  ASSERT_TRUE(apply_preview_stack(service, "s:1", vanilla().dump(), std::nullopt));
  // The last argument names the base revision, so this document is a patch: seed and y replace
  // those of s:1, and levelMaxY comes from the completion, as the patch lacks it.
  ASSERT_TRUE(apply_preview_stack(service, "s:2", R"({"seed":"7","y":100})", "s:1"));
  const SharedStackDocument stored = *find_stored_document(service, "s:2");
  const StackDocument& merged = *stored;
  EXPECT_EQ(merged["seed"], "7");
  EXPECT_EQ(merged["y"], 100);
  EXPECT_EQ(merged["levelMaxY"], 320);

  // A second value after the first makes the whole payload invalid JSON.
  EXPECT_TRUE(
      apply_preview_stack(service, "s:3", "{} {}", std::nullopt).error().starts_with("invalid stack payload JSON: "));
}

// A document handed over parsed, with its text: stored completed when the
// fill-in adds members (its own text would lack them), else as its text.
TEST(ApplyPreviewStack, AParsedDocumentIsStoredAsItsTextOrCompleted) {
  SamplerService service =
      *spawn_sampler_threads(1, testing::synthetic_compiler(std::make_shared<testing::SyntheticHooks>()));
  const StackDocument bare = vanilla();
  ASSERT_TRUE(apply_preview_stack_document(service, "s:1", bare, bare.dump()));
  const StackDocument completed = filled(bare);
  EXPECT_EQ(**find_stored_document(service, "s:1"), completed);

  // The extra spaces and line breaks leave the value unchanged but alter the byte count, which
  // tells the given text from one written out again.
  const std::string spaced = " " + completed.dump(1) + " ";
  ASSERT_TRUE(apply_preview_stack_document(service, "t:1", completed, spaced));
  EXPECT_EQ(**find_stored_document(service, "t:1"), completed);
  auto stored = find_installed_stack(service, "t:1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->bytes, spaced.size()) << "the text given is the one kept";
}

}  // namespace
}  // namespace vrl::wg
