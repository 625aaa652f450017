#pragma once
// A chunk's coordinates as a value of a JSON record: {"x": int, "z": int}
// or [x, z], refused with the coordinates' own text.
#include <utility>

#include "platform/json_record.h"
#include "pregen/chunks/chunk_coordinate.h"

namespace vrl::json {

template <>
struct ValueReader<pregen::ChunkCoordinate> {
  static constexpr ValueKind kind = ValueKind::record;
  static ValueResult<pregen::ChunkCoordinate> read(const Json& v) {
    auto chunk = pregen::chunk_coordinate_from_json(v);
    if (!chunk) return refused(std::move(chunk.error()));
    return *chunk;
  }
};

}  // namespace vrl::json
