#pragma once
// Protection zones of a managed world: selections of one dimension that a
// chunk reset may touch only when the zone allows an override and the
// request names the zone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "pregen/chunks/chunk_coordinate.h"

namespace vrl::pregen {

struct SelectionPoint {
  std::int64_t x = 0;
  std::int64_t z = 0;
};

// `name` is "center", "from" or "to".
Result<SelectionPoint> read_selection_point(const json::Json& selection, std::string_view name);

// Walks the zones of `dimension_id` in profile order and the chunks in
// request order; passes when no zone refuses.
Status check_protection_zones(const json::Json& profile, std::string_view dimension_id,
                              const std::vector<ChunkCoordinate>& chunks, const std::vector<std::string>& override_ids);

}  // namespace vrl::pregen
