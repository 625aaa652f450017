#pragma once
// Synthetic sampler tiles for the terrain fixture tests, laid out as the
// sampling service lays out its tiles: sample (i, j), i and j from -1 to
// n + 1, at (i + 1) * (n + 3) + (j + 1).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/terrain_fixture.h"
#include "worldgen_core/sampler/service/preview_tile.h"

namespace vrl::diagnostics::testing {

struct TileSample {
  double surface = 0.0;
  std::uint16_t biome = 0;
};

inline wg::PreviewTile make_tile(std::int32_t n, double step, std::vector<std::string> palette,
                                 const std::function<TileSample(std::int64_t i, std::int64_t j)>& sample) {
  wg::PreviewTile tile;
  tile.tileSize = n;
  tile.stepQuart = step;
  tile.palette = std::move(palette);
  for (std::int64_t i = -1; i <= n + 1; ++i) {
    for (std::int64_t j = -1; j <= n + 1; ++j) {
      const TileSample s = sample(i, j);
      tile.surface.push_back(s.surface);
      tile.terrain.push_back(0.0);
      tile.biomes.push_back(s.biome);
    }
  }
  return tile;
}

inline std::size_t tile_index(std::int32_t n, std::int64_t i, std::int64_t j) {
  return static_cast<std::size_t>((i + 1) * (n + 3) + (j + 1));
}

// 2 x 3 cells at step 2; heights 63 + x + 2z; plains in the west column,
// deep ocean in the east one, badlands only in the tile's margin.
inline TerrainExportRequest two_by_three_request() {
  TerrainExportRequest request;
  request.minX = 10;
  request.minZ = -4;
  request.maxX = 14;
  request.maxZ = 2;
  request.step = 2;
  request.seaLevel = 64.0;
  request.identity = json::parse_sorted(R"({"seaLevel":63.0,"name":"a\"b\n","b":{"z":1,"a":63.5}})").value();
  return request;
}

inline wg::PreviewTile two_by_three_tile() {
  return make_tile(5, 2.0, {"minecraft:plains", "minecraft:deep_ocean", "minecraft:badlands"},
                   [](std::int64_t i, std::int64_t j) {
                     const std::uint16_t biome = i == -1 ? 2 : i == 2 ? 1 : 0;
                     return TileSample{60.0 + static_cast<double>(i) + 2.0 * static_cast<double>(j), biome};
                   });
}

// The cells' records alone.
inline std::string encode_terrain_records(std::span<const TerrainFixtureCell> cells) {
  std::string out;
  append_terrain_records(cells, out);
  return out;
}

}  // namespace vrl::diagnostics::testing
