#pragma once
// The noise generator settings of a stack: world extent, cell size, random
// source kind and the noise router's fifteen density functions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/density/density_function.h"

namespace vrl::wg {

// Router slots, in the router's order.
enum class RouterSlot : std::uint8_t {
  barrier,
  fluid_level_floodedness,
  fluid_level_spread,
  lava,
  temperature,
  vegetation,
  continents,
  erosion,
  depth,
  ridges,
  preliminary_surface_level,
  final_density,
  vein_toggle,
  vein_ridged,
  vein_gap,
};
inline constexpr std::size_t kRouterSlotCount = 15;

// The JSON key under "noise_router" of each slot.
std::string_view router_slot_key(RouterSlot slot);
// The camelCase name by which the climate sampler finds a slot
// ("finalDensity"); nothing for any other text.
std::optional<RouterSlot> router_slot_from_field_name(std::string_view name);

struct NoiseRouter {
  std::array<DensityRef, kRouterSlotCount> entries;

  const DensityRef& operator[](RouterSlot slot) const { return entries[static_cast<std::size_t>(slot)]; }
};

struct NoiseSettings {
  NoiseRouter router;
  std::int32_t min_y = 0;
  std::int32_t height = 256;
  std::int32_t size_horizontal = 1;
  std::int32_t size_vertical = 1;
  bool legacy_random_source = false;
};

// What noise settings say of the level beside its shape: the height range
// and the sea, which aquifers (where enabled) or the default fluid fill below
// the sea level. Where the settings do not say, the values below hold.
struct NoiseLevel {
  std::int32_t min_y = 0;
  std::int32_t height = 256;
  std::int32_t sea_level = 63;
  std::string default_fluid = "minecraft:water";  // the block state's "Name"
  bool aquifers_enabled = false;
};

NoiseLevel read_noise_level(const json::SortedJson& settings);

Result<NoiseSettings> parse_noise_settings(const json::SortedJson& value, bool mdf_mode);
Result<NoiseRouter> parse_noise_router(const json::SortedJson& value, bool mdf_mode);

}  // namespace vrl::wg
