/*
 * Finds a carried archive by exact name with a linear search; the result views its bytes without
 * copying.
 */
#include "worldgen_core/sources/carried_data.h"

namespace vrl::wg {

std::optional<std::string_view> carried_archive(std::string_view name) {
  for (const auto& blob : carried_blobs()) {
    if (blob.name == name) return std::string_view(blob.begin, static_cast<std::size_t>(blob.end - blob.begin));
  }
  return std::nullopt;
}

}  // namespace vrl::wg
