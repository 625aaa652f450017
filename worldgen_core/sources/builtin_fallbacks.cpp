/*
 * Holds fallback definitions for noises and density functions and adds them to resource maps. The
 * noise table is built once and shared; the function list is built afresh for each caller. Both
 * insert functions leave an id that is already in the map alone, so definitions that should win
 * have to be inserted before these.
 */
#include "worldgen_core/sources/builtin_fallbacks.h"

namespace vrl::wg {

namespace {

std::vector<BuiltinNoise> make_noises() {
  const std::vector<double> one{1.0};
  // An amplitude belongs to the octave first_octave plus its index, and a zero mutes that octave.
  // With first octave -10 this list uses octaves -10 to -7 and mutes -6 and -5.
  const std::vector<double> climate6{1.0, 1.0, 1.0, 1.0, 0.0, 0.0};
  const std::vector<double> continents{1.0, 1.0, 1.0, 1.0, 0.0};
  // The zero in the middle leaves a gap: from -9, octaves -9, -8, -6 and -5 count and -7 does not.
  const std::vector<double> erosion{1.0, 1.0, 0.0, 1.0, 1.0};
  const std::vector<double> ridge{1.0, 1.0, 1.0, 0.0, 0.0};
  const std::vector<double> four{1.0, 1.0, 1.0, 1.0};
  const std::vector<double> three{1.0, 1.0, 1.0};
  // Ids are views of string literals, which last as long as the program. Each _large noise has the
  // amplitudes of its plain form two octaves lower, so its features are four times as wide.
  std::vector<BuiltinNoise> noises{
      {"minecraft:aquifer_barrier", -3, one},
      {"minecraft:aquifer_fluid_level_floodedness", -7, one},
      {"minecraft:aquifer_fluid_level_spread", -5, one},
      {"minecraft:aquifer_lava", -1, one},
      {"minecraft:temperature", -10, climate6},
      {"minecraft:temperature_large", -12, climate6},
      {"minecraft:vegetation", -8, climate6},
      {"minecraft:vegetation_large", -10, climate6},
      {"minecraft:continentalness", -9, continents},
      {"minecraft:continentalness_large", -11, continents},
      {"minecraft:erosion", -9, erosion},
      {"minecraft:erosion_large", -11, erosion},
      {"minecraft:ridge", -7, ridge},
      {"minecraft:jagged", -16, ridge},
      {"minecraft:offset", -3, one},
      {"minecraft:cave_cheese", -8, four},
  };
  // The remaining noises share three equal amplitudes and differ in first octave: 16 entries above
  // and 33 added here make 49.
  auto add_all = [&](std::initializer_list<std::string_view> ids, int first_octave) {
    for (auto id : ids) noises.push_back({id, first_octave, three});
  };
  add_all({"minecraft:surface", "minecraft:surface_secondary", "minecraft:badlands_surface", "minecraft:ice",
           "minecraft:packed_ice", "minecraft:powder_snow", "minecraft:calcite"},
          -6);
  add_all({"minecraft:gravel", "minecraft:clay_bands_offset", "minecraft:badlands_pillar_roof", "minecraft:cave_layer",
           "minecraft:noodle", "minecraft:noodle_thickness", "minecraft:spaghetti_3d_thickness",
           "minecraft:spaghetti_roughness_modulator", "minecraft:pillar_rareness", "minecraft:pillar_thickness",
           "minecraft:ore_veininess"},
          -8);
  add_all({"minecraft:cave_entrance", "minecraft:noodle_ridge_a", "minecraft:noodle_ridge_b", "minecraft:spaghetti_2d",
           "minecraft:spaghetti_3d_1", "minecraft:spaghetti_3d_2", "minecraft:pillar", "minecraft:ore_vein_a",
           "minecraft:ore_vein_b"},
          -7);
  add_all({"minecraft:spaghetti_2d_modulator", "minecraft:spaghetti_2d_thickness", "minecraft:spaghetti_3d_rarity"},
          -11);
  add_all({"minecraft:spaghetti_roughness", "minecraft:ore_gap"}, -5);
  add_all({"minecraft:badlands_pillar"}, -2);
  return noises;
}

json::SortedJson constant(double value) {
  return json::SortedJson{{"type", "minecraft:constant"}, {"argument", value}};
}

// A y_scale of 0 makes the value the same at every height, and xz_scale 0.25 samples block 40 at
// 10. The shifts are plain zeros, so no shift function is referred to.
json::SortedJson climate_noise(const char* noise) {
  return json::SortedJson{{"type", "minecraft:shifted_noise"},
                          {"shift_x", 0.0},
                          {"shift_y", 0.0},
                          {"shift_z", 0.0},
                          {"xz_scale", 0.25},
                          {"y_scale", 0.0},
                          {"noise", noise}};
}

}  // namespace

std::span<const BuiltinNoise> builtin_noises() {
  // Initialised on the first call, once even with several threads, and not changed afterwards, so
  // the span stays valid.
  static const std::vector<BuiltinNoise> noises = make_noises();
  return noises;
}

json::SortedJson noise_parameters_to_json(const BuiltinNoise& noise) {
  // Made an array explicitly: a default JSON value is null and would stay null if there were no
  // amplitudes.
  json::SortedJson amplitudes = json::SortedJson::array();
  for (double amplitude : noise.amplitudes) amplitudes.push_back(amplitude);
  return json::SortedJson{{"firstOctave", noise.first_octave}, {"amplitudes", std::move(amplitudes)}};
}

std::vector<std::pair<std::string, json::SortedJson>> builtin_density_functions() {
  std::vector<std::pair<std::string, json::SortedJson>> functions{
      {"minecraft:overworld/temperature", climate_noise("minecraft:temperature")},
      {"minecraft:overworld/vegetation", climate_noise("minecraft:vegetation")},
      {"minecraft:overworld/factor", constant(1.0)},
      {"minecraft:overworld/base_3d_noise", constant(0.65)},
      {"minecraft:overworld/sloped_cheese", constant(0.65)},
  };
  // These ids resolve to 0 at every position, minecraft:y included, so a reference to them works
  // but adds no shape.
  for (const char* id :
       {"minecraft:overworld/continents", "minecraft:overworld/erosion", "minecraft:overworld/depth",
        "minecraft:overworld/ridges", "minecraft:overworld/offset", "minecraft:overworld/jaggedness",
        "minecraft:overworld/caves/entrances", "minecraft:overworld/caves/noodle", "minecraft:overworld/caves/pillars",
        "minecraft:overworld/caves/spaghetti_2d", "minecraft:overworld/caves/spaghetti_roughness_function",
        "minecraft:y", "minecraft:zero", "minecraft:shift_x", "minecraft:shift_y", "minecraft:shift_z"}) {
    functions.emplace_back(id, constant(0.0));
  }
  return functions;
}

void insert_noise_if_absent(ResourceMap& noises, const BuiltinNoise& noise) {
  // try_emplace does nothing when the id exists, though the JSON for it has been built by then.
  noises.try_emplace(std::string(noise.id), noise_parameters_to_json(noise));
}

void insert_density_function_if_absent(ResourceMap& density_functions, const std::string& id,
                                       const json::SortedJson& definition) {
  density_functions.try_emplace(id, definition);
}

}  // namespace vrl::wg
