#pragma once
// The binary reply of a tile request, version 1, read by the page with
// typed-array views. Little-endian, packed, no alignment:
//   u32 version=1 | f64 stepQuart | u32 tileSize | u32 cellCount C |
//   u32 paletteByteLen P | palette as compact JSON (P bytes) |
//   C x u16 biomes | C x f64 surface | C x f64 terrain
#include <cstdint>
#include <vector>

#include "worldgen_core/sampler/service/preview_tile.h"

namespace vrl::wg {

using NativeTileResponse = std::vector<std::uint8_t>;

NativeTileResponse build_tile_response(const PreviewTile& tile);

}  // namespace vrl::wg
