#pragma once
// The reply of a chunk inspection as the page reads it: one packed byte
// string rather than a JSON object per chunk. Version 1, little-endian, no
// padding, N the number of rows:
//   u32 version=1 | u32 N | N x i32 x | N x i32 z | N x u8 flags
// where flag bit 0 is terrain, bit 1 entities and bit 2 poi. The rows are
// in chunk-set order (by x, then z). The page decodes it in
// ui/src/bridge/chunkPresenceDecoder.ts.
#include <cstdint>
#include <vector>

#include "pregen/chunks/chunk_presence.h"

namespace vrl::pregen {

inline constexpr std::uint32_t kChunkPresenceEncodingVersion = 1;
inline constexpr std::uint8_t kChunkPresenceTerrain = 1;
inline constexpr std::uint8_t kChunkPresenceEntities = 2;
inline constexpr std::uint8_t kChunkPresencePoi = 4;

std::vector<std::uint8_t> build_chunk_presence_response(const std::vector<ChunkPresence>& rows);

}  // namespace vrl::pregen
