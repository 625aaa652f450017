/*
 * Keeps one hook for the whole process and asks it at each point; an empty hook means carry on.
 */
#include "pregen/chunks/chunk_operation_points.h"

namespace vrl::pregen {

std::function<bool(ChunkOperationPoint)>& chunk_operation_hook() {
  static std::function<bool(ChunkOperationPoint)> hook;
  return hook;
}

bool stops_at(ChunkOperationPoint point) {
  const auto& hook = chunk_operation_hook();
  return hook && hook(point);
}

}  // namespace vrl::pregen
