/*
 * Pins the exact JSON text that a preview stack record turns into, and the contents of the
 * built-in noise and density tables. Each serializer test fills a PreviewStackPayload, by hand or
 * with its defaults, and compares the output as text or as a list of member names, so a change in
 * spelling, order or number format makes a test fail. Members of the document keep a fixed order,
 * while the JSON objects nested in it come out sorted by key. The fallback tables are checked by
 * size, by position and by the JSON of chosen entries.
 */
#include "worldgen_core/sources/preview_stack.h"

#include <gtest/gtest.h>

#include "worldgen_core/sources/builtin_fallbacks.h"
#include "worldgen_core/sources/json_resource.h"

namespace vrl::wg {
namespace {

// Fills the fields whose output the tests want to see and leaves the rest at their defaults, so
// preset, y, cave_view and mdfMode in the expected text come from the defaults. The argument has
// to be valid strict JSON, because the parse result is dereferenced without a check.
PreviewStackPayload small_record(std::string_view density_text) {
  PreviewStackPayload record;
  record.seed = "0";
  record.dimension = "minecraft:overworld";
  record.source_stack_fingerprint = "profile:1.21.1:minecraft:overworld:0:/p:datapack_zip:datapacks/b.zip";
  record.selected_source_keys = {"datapack_zip:datapacks/b.zip"};
  record.source_profile_path = "/p";
  // Origins for noises and dimensions stay unset on purpose of contrast: they still appear in the
  // document, as empty objects, even though the record does hold a noise.
  record.resource_origins.density_functions = {{"m:f", "datapack_zip:datapacks/b.zip"},
                                               {"minecraft:y", "internal_vanilla:1.21.1"}};
  record.resource_origins.noise_generator_settings = {{"minecraft:overworld", "internal_vanilla:1.21.1"}};
  record.density_functions["m:f"] = *parse_json_strict(density_text);
  // A floating-point zero is written as 0.0, while the integer 2 in the other function stays 2, so
  // the number kind chosen here is visible in the bytes.
  record.density_functions["minecraft:y"] = 0.0;
  // The id in the parameters does not reach the JSON, which holds just amplitudes and firstOctave;
  // the map key carries the id instead.
  record.noises["minecraft:jagged"] = noise_parameters_to_json({"minecraft:jagged", -16, {1.0, 1.0, 1.0, 0.0, 0.0}});
  // Both levels are written here out of alphabetical order, so the expected text shows that
  // sorting goes down into nested objects. The range is -64 + 384 = 320, the same bounds as
  // levelMinY and levelMaxY below.
  record.noise_generator_settings_json = *parse_json_strict(R"({"sea_level":63,"noise":{"min_y":-64,"height":384}})");
  record.noise_generator_settings_id = "minecraft:overworld";
  record.biome_source_json = *parse_json_strict(R"({"type":"minecraft:fixed","biome":"minecraft:plains"})");
  record.surface_density_function_id = "minecraft:overworld/snowcapped_surface";
  record.warnings = {"Could not parse JSON resource x from y: z"};
  return record;
}

TEST(SerializePreviewStack, WritesTheWholeDocumentInItsFixedForm) {
  auto text = serialize_preview_stack(small_record(R"({"type":"minecraft:mul","argument2":2,"argument1":0.25})"));
  // Stops the test here on failure, since the next step dereferences the result.
  ASSERT_TRUE(text.has_value());
  // The comparison is on raw text, not on parsed JSON, as equal JSON with other spacing or member
  // order would be a different document here. The terrain id that the record never sets shows up
  // as null.
  EXPECT_EQ(
      *text,
      R"({"schema":"veyra-relief-lab-next.preview-stack.v1","seed":"0","dimension":"minecraft:overworld",)"
      R"("sourceStackFingerprint":"profile:1.21.1:minecraft:overworld:0:/p:datapack_zip:datapacks/b.zip",)"
      R"("preset":"minecraft:normal","selectedSourceKeys":["datapack_zip:datapacks/b.zip"],"sourceProfilePath":"/p",)"
      R"("resourceOrigins":{"densityFunctions":{"m:f":"datapack_zip:datapacks/b.zip","minecraft:y":"internal_vanilla:1.21.1"},)"
      R"("noises":{},"noiseGeneratorSettings":{"minecraft:overworld":"internal_vanilla:1.21.1"},"dimensions":{}},)"
      R"("densityFunctions":{"m:f":{"argument1":0.25,"argument2":2,"type":"minecraft:mul"},"minecraft:y":0.0},)"
      R"("noises":{"minecraft:jagged":{"amplitudes":[1.0,1.0,1.0,0.0,0.0],"firstOctave":-16}},)"
      R"("noiseGeneratorSettingsJson":{"noise":{"height":384,"min_y":-64},"sea_level":63},)"
      R"("noiseGeneratorSettingsId":"minecraft:overworld",)"
      R"("biomeSourceJson":{"biome":"minecraft:plains","type":"minecraft:fixed"},)"
      R"("surfaceDensityFunctionId":"minecraft:overworld/snowcapped_surface","terrainDensityFunctionId":null,)"
      R"("y":320,"project_down":true,"surface_biomes":true,"cave_view":"off","levelMinY":-64,"levelMaxY":320,)"
      R"("mdfMode":false,"warnings":["Could not parse JSON resource x from y: z"]})");
}

TEST(SerializePreviewStack, SameRecordSameBytesWhateverTheSourceOrder) {
  // The two calls pass the same three members in different orders. Sorting by key turns both into
  // argument1, argument2, type, so the order in a source file has no effect on the output.
  auto a = serialize_preview_stack(small_record(R"({"type":"minecraft:mul","argument1":0.25,"argument2":2})"));
  auto b = serialize_preview_stack(small_record(R"({"argument2":2,"argument1":0.25,"type":"minecraft:mul"})"));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
}

TEST(SerializePreviewStack, HasTwentyThreeMembersAndNoVersion) {
  // A default record is enough, because members are written even when nothing was set.
  PreviewStackPayload record;
  json::Json document = preview_stack_to_json(record);
  const std::vector<std::string> expected{"schema",
                                          "seed",
                                          "dimension",
                                          "sourceStackFingerprint",
                                          "preset",
                                          "selectedSourceKeys",
                                          "sourceProfilePath",
                                          "resourceOrigins",
                                          "densityFunctions",
                                          "noises",
                                          "noiseGeneratorSettingsJson",
                                          "noiseGeneratorSettingsId",
                                          "biomeSourceJson",
                                          "surfaceDensityFunctionId",
                                          "terrainDensityFunctionId",
                                          "y",
                                          "project_down",
                                          "surface_biomes",
                                          "cave_view",
                                          "levelMinY",
                                          "levelMaxY",
                                          "mdfMode",
                                          "warnings"};
  std::vector<std::string> keys;
  // Walks the document in its own order, so the comparison below catches a missing, extra, renamed
  // or moved member at once.
  for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, expected);
  // An id that was never set is written as null, which a reader can tell apart from an empty text.
  EXPECT_TRUE(document.at("noiseGeneratorSettingsId").is_null());
  EXPECT_TRUE(document.at("surfaceDensityFunctionId").is_null());
}

TEST(BuiltinFallbacks, HaveTheDocumentedShape) {
  EXPECT_EQ(builtin_noises().size(), 49u);
  EXPECT_EQ(builtin_density_functions().size(), 21u);
  const auto& first = builtin_noises().front();
  // Amplitudes print as floating-point numbers and firstOctave as an integer; the same form is
  // expected of noises carried in a preview stack.
  EXPECT_EQ(json::dump_compact(noise_parameters_to_json(first)), R"({"amplitudes":[1.0],"firstOctave":-3})");
  for (const auto& noise : builtin_noises()) {
    if (noise.id == "minecraft:surface") {
      EXPECT_EQ(json::dump_compact(noise_parameters_to_json(noise)),
                R"({"amplitudes":[1.0,1.0,1.0],"firstOctave":-6})");
    }
  }
  // Entries are pairs of id and JSON, and their order is part of what is tested: the checks below
  // use positions 0, 3 and the last one, so inserting an entry before these breaks them.
  const auto functions = builtin_density_functions();
  EXPECT_EQ(functions[0].first, "minecraft:overworld/temperature");
  EXPECT_EQ(
      json::dump_compact(functions[0].second),
      R"({"noise":"minecraft:temperature","shift_x":0.0,"shift_y":0.0,"shift_z":0.0,"type":"minecraft:shifted_noise","xz_scale":0.25,"y_scale":0.0})");
  EXPECT_EQ(json::dump_compact(functions[3].second), R"({"argument":0.65,"type":"minecraft:constant"})");
  EXPECT_EQ(functions.back().first, "minecraft:shift_z");
}

}  // namespace
}  // namespace vrl::wg
