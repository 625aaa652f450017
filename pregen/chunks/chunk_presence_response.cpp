/*
 * Packs the rows column by column into one buffer sized up front, writing numbers byte by byte so
 * that the result does not depend on the host's byte order.
 */
#include "pregen/chunks/chunk_presence_response.h"

#include <cstring>

namespace vrl::pregen {
namespace {

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> build_chunk_presence_response(const std::vector<ChunkPresence>& rows) {
  const std::size_t n = rows.size();
  // Two rows take 8 + 9 * 2 = 26 bytes, with x values from 8, z values from 16 and flags from 24.
  std::vector<std::uint8_t> out(8 + 9 * n);
  put_u32(out.data(), kChunkPresenceEncodingVersion);
  put_u32(out.data() + 4, static_cast<std::uint32_t>(n));
  std::uint8_t* xs = out.data() + 8;
  std::uint8_t* zs = xs + 4 * n;
  std::uint8_t* flags = zs + 4 * n;
  for (std::size_t i = 0; i < n; ++i) {
    const ChunkPresence& row = rows[i];
    put_u32(xs + 4 * i, static_cast<std::uint32_t>(row.x));
    put_u32(zs + 4 * i, static_cast<std::uint32_t>(row.z));
    flags[i] =
        static_cast<std::uint8_t>((row.terrain ? kChunkPresenceTerrain : 0) |
                                  (row.entities ? kChunkPresenceEntities : 0) | (row.poi ? kChunkPresencePoi : 0));
  }
  return out;
}

}  // namespace vrl::pregen
