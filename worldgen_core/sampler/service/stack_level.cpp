/*
 * Turns the noise settings of a stack document into its level record, whose top is exclusive:
 * min_y -64 and height 384 give maxY 320.
 */
#include "worldgen_core/sampler/service/stack_level.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/json_io.h"
#include "worldgen_core/density/noise_settings.h"

namespace vrl::wg {

PreviewStackLevel preview_stack_level(const StackDocument& document) {
  static const StackDocument no_settings;
  // A null document stands in when the settings are absent or the stack is not an object.
  const StackDocument* settings = &no_settings;
  if (document.is_object()) {
    if (auto found = document.find("noiseGeneratorSettingsJson"); found != document.end()) settings = &*found;
  }
  const NoiseLevel level = read_noise_level(*settings);
  // Added in 64 bits because the int32 sum could overflow: 2147483600 + 100 is clamped to
  // 2147483647 below.
  const std::int64_t top = std::int64_t{level.min_y} + std::int64_t{level.height};
  return PreviewStackLevel{
      .seaLevel = level.sea_level,
      .defaultFluid = level.default_fluid,
      .aquifersEnabled = level.aquifers_enabled,
      .minY = level.min_y,
      .maxY = static_cast<std::int32_t>(std::clamp<std::int64_t>(top, std::numeric_limits<std::int32_t>::min(),
                                                                 std::numeric_limits<std::int32_t>::max())),
  };
}

}  // namespace vrl::wg
