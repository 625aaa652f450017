/*
 * Reads noise generator settings from JSON, keeping the struct defaults where a plain field is
 * absent or of the wrong type. Only the density functions can fail: parse_noise_settings passes on
 * the first error from parse_noise_router, which handles the slots in RouterSlot order.
 * read_noise_level serves on its own and also supplies the height range to parse_noise_settings,
 * so both read it alike.
 */
#include "worldgen_core/density/noise_settings.h"

#include "platform/json_io.h"
#include "worldgen_core/density/density_parse.h"

namespace vrl::wg {

namespace {

struct SlotNames {
  std::string_view key;
  std::string_view field_name;
};

// Indexed by the numeric value of RouterSlot, so the rows must keep the enum's order. A swapped
// row would silently load one function into another's slot.
constexpr std::array<SlotNames, kRouterSlotCount> kSlotNames = {{
    {"barrier", "barrier"},
    {"fluid_level_floodedness", "fluidLevelFloodedness"},
    {"fluid_level_spread", "fluidLevelSpread"},
    {"lava", "lava"},
    {"temperature", "temperature"},
    {"vegetation", "vegetation"},
    {"continents", "continents"},
    {"erosion", "erosion"},
    {"depth", "depth"},
    {"ridges", "ridges"},
    {"preliminary_surface_level", "preliminarySurfaceLevel"},
    {"final_density", "finalDensity"},
    {"vein_toggle", "veinToggle"},
    {"vein_ridged", "veinRidged"},
    {"vein_gap", "veinGap"},
}};

// Leaves target as it was when no number is found, which is how the defaults survive. Fractions go
// down, not towards zero: 62.7 gives 62 and -0.5 gives -1.
void read_int(const json::SortedJson& object, std::string_view key, std::int32_t& target) {
  if (auto value = density_fields::number(object, key)) target = floor_to_int32_saturating(*value);
}

}  // namespace

std::string_view router_slot_key(RouterSlot slot) { return kSlotNames[static_cast<std::size_t>(slot)].key; }

std::optional<RouterSlot> router_slot_from_field_name(std::string_view name) {
  for (std::size_t i = 0; i < kRouterSlotCount; ++i) {
    if (kSlotNames[i].field_name == name) return static_cast<RouterSlot>(i);
  }
  return std::nullopt;
}

Result<NoiseRouter> parse_noise_router(const json::SortedJson& value, bool mdf_mode) {
  static const json::SortedJson null_value;
  const bool usable = value.is_object() && !value.empty();
  NoiseRouter router;
  for (std::size_t i = 0; i < kRouterSlotCount; ++i) {
    // A missing key is not skipped: the density parser receives null and decides what that means.
    // The same holds for each slot when the router is empty or not an object.
    const json::SortedJson* entry = &null_value;
    if (usable) {
      if (auto it = value.find(kSlotNames[i].key); it != value.end()) entry = &*it;
    }
    auto parsed = parse_density_function(*entry, mdf_mode);
    // The first slot that fails ends the parse, and the slots already read are dropped with the
    // local router.
    if (!parsed) return fail(std::move(parsed.error()));
    router.entries[i] = std::move(*parsed);
  }
  return router;
}

NoiseLevel read_noise_level(const json::SortedJson& settings) {
  NoiseLevel level;
  if (!settings.is_object()) return level;
  if (auto noise = settings.find("noise"); noise != settings.end() && noise->is_object()) {
    read_int(*noise, "min_y", level.min_y);
    read_int(*noise, "height", level.height);
  }
  read_int(settings, "sea_level", level.sea_level);
  if (auto fluid = settings.find("default_fluid"); fluid != settings.end() && fluid->is_object()) {
    if (auto name = fluid->find("Name"); name != fluid->end() && name->is_string()) {
      level.default_fluid = name->get<std::string>();
    }
  }
  if (auto aquifers = settings.find("aquifers_enabled"); aquifers != settings.end() && aquifers->is_boolean()) {
    level.aquifers_enabled = aquifers->get<bool>();
  }
  return level;
}

Result<NoiseSettings> parse_noise_settings(const json::SortedJson& value, bool mdf_mode) {
  static const json::SortedJson null_value;
  NoiseSettings settings;
  const bool is_object = value.is_object();
  if (is_object) {
    // Only the height range is taken from the level; its sea level, fluid and aquifer flag have no
    // place in NoiseSettings.
    const NoiseLevel level = read_noise_level(value);
    settings.min_y = level.min_y;
    settings.height = level.height;
    if (auto noise = value.find("noise"); noise != value.end() && noise->is_object()) {
      read_int(*noise, "size_horizontal", settings.size_horizontal);
      read_int(*noise, "size_vertical", settings.size_vertical);
    }
    if (auto legacy = value.find("legacy_random_source"); legacy != value.end()) {
      settings.legacy_random_source = legacy->is_boolean() && legacy->get<bool>();
    }
  }
  // The router is parsed even when the settings are not an object, so such input gives default
  // sizes with the functions parsed from null, or that parse's error.
  const json::SortedJson* router_value = &null_value;
  if (is_object) {
    if (auto it = value.find("noise_router"); it != value.end()) router_value = &*it;
  }
  auto router = parse_noise_router(*router_value, mdf_mode);
  if (!router) return fail(std::move(router.error()));
  settings.router = std::move(*router);
  return settings;
}

}  // namespace vrl::wg
