/*
 * Completes a worldgen id by its first colon alone, so ":stone" becomes "minecraft:stone" and
 * "a:b:c" stays as it is.
 */
#include "worldgen_core/density/resource_id.h"

namespace vrl::wg {

std::string normalize_resource_id(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) {
    return "minecraft:" + std::string(id);
  }
  if (colon == 0) {
    return "minecraft:" + std::string(id.substr(1));
  }
  return std::string(id);
}

}  // namespace vrl::wg
