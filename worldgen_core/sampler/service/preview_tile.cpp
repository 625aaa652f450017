/*
 * Turns a sampled grid into parallel per-cell arrays, storing each biome as an index into a
 * palette that grows as new names appear.
 */
#include "worldgen_core/sampler/service/preview_tile.h"

#include <string_view>
#include <unordered_map>

namespace vrl::wg {

Result<PreviewTile> build_preview_tile(const TileGrid& grid, std::int32_t tileSize) {
  constexpr std::size_t kMaxPaletteSize = 65536;
  PreviewTile tile;
  tile.stepQuart = grid.stepQuart;
  tile.tileSize = tileSize;
  const std::size_t count = grid.cells.size();
  tile.biomes.reserve(count);
  tile.surface.reserve(count);
  tile.terrain.reserve(count);
  // Keys view the grid's own biome texts, which outlive this function.
  std::unordered_map<std::string_view, std::uint16_t> index_of;
  std::vector<std::string> palette;
  for (const ColumnSample& cell : grid.cells) {
    auto found = index_of.find(cell.biome);
    if (found != index_of.end()) {
      tile.biomes.push_back(found->second);
    } else {
      // Checked before the cast below: 65,536 entries use up indices 0 to 65535, and one more
      // would wrap to 0.
      if (palette.size() >= kMaxPaletteSize) return fail("biome palette overflow");
      const auto index = static_cast<std::uint16_t>(palette.size());
      palette.push_back(cell.biome);
      // The key must not view the palette's copy, because growing that vector moves its strings
      // and would leave the view dangling.
      index_of.emplace(cell.biome, index);
      tile.biomes.push_back(index);
    }
    tile.surface.push_back(cell.surface);
    tile.terrain.push_back(cell.terrain);
  }
  tile.palette = std::move(palette);
  return tile;
}

}  // namespace vrl::wg
