/*
 * Packs a finished tile into one byte buffer: a fixed 24-byte header, the palette as JSON, then
 * biome indices, surfaces and terrain values as three consecutive arrays. The append helpers shift
 * bytes out low first, so the layout does not depend on the host's byte order.
 */
#include "worldgen_core/sampler/output/native_tile_response.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/json_io.h"

namespace vrl::wg {
namespace {

constexpr std::uint32_t kTileEncodingVersion = 1;

void append_u16(NativeTileResponse& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(NativeTileResponse& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Bit for bit, so infinities and NaN payloads survive.
void append_f64(NativeTileResponse& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

std::string palette_json(const std::vector<std::string>& palette) {
  json::Json array = json::Json::array();
  for (const std::string& id : palette) array.push_back(id);
  return json::dump_compact(array);
}

}  // namespace

NativeTileResponse build_tile_response(const PreviewTile& tile) {
  const std::string palette = palette_json(tile.palette);
  const std::size_t cells = tile.biomes.size();
  NativeTileResponse out;
  // 24 is the header, 4 + 8 + 4 + 4 + 4 bytes; 18 is one cell, 2 + 8 + 8. A tile of 100 cells
  // takes 1,824 bytes plus its palette.
  out.reserve(24 + palette.size() + 18 * cells);
  append_u32(out, kTileEncodingVersion);
  append_f64(out, tile.stepQuart);
  append_u32(out, static_cast<std::uint32_t>(tile.tileSize));
  // The only cell count written: surface and terrain must hold as many values as biomes, or a
  // reader finds the later arrays at wrong offsets.
  append_u32(out, static_cast<std::uint32_t>(cells));
  append_u32(out, static_cast<std::uint32_t>(palette.size()));
  out.insert(out.end(), palette.begin(), palette.end());
  for (std::uint16_t index : tile.biomes) append_u16(out, index);
  for (double value : tile.surface) append_f64(out, value);
  for (double value : tile.terrain) append_f64(out, value);
  return out;
}

}  // namespace vrl::wg
