#pragma once
// Reads a tile reply the way the page does: little-endian header, palette
// JSON, then biome indices, surface and terrain per cell.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"

namespace vrl::app::testing {

struct DecodedTile {
  std::uint32_t version = 0;
  double stepQuart = 0.0;
  std::uint32_t tileSize = 0;
  std::vector<std::string> palette;
  std::vector<std::uint16_t> biomes;
  std::vector<double> surface;
  std::vector<double> terrain;
};

// None unless the bytes are exactly 24 + p + 18 n long and the palette is a
// JSON array of texts.
inline std::optional<DecodedTile> decode_tile(std::string_view bytes) {
  auto read = [&](std::size_t at, auto& value) { std::memcpy(&value, bytes.data() + at, sizeof value); };
  if (bytes.size() < 24) return std::nullopt;
  DecodedTile tile;
  std::uint32_t cells = 0;
  std::uint32_t palette_bytes = 0;
  read(0, tile.version);
  read(4, tile.stepQuart);
  read(12, tile.tileSize);
  read(16, cells);
  read(20, palette_bytes);
  if (bytes.size() != 24 + std::size_t{palette_bytes} + 18 * std::size_t{cells}) return std::nullopt;
  auto palette = json::parse(bytes.substr(24, palette_bytes));
  if (!palette || !palette->is_array()) return std::nullopt;
  for (const auto& id : *palette) {
    if (!id.is_string()) return std::nullopt;
    tile.palette.push_back(id.get<std::string>());
  }
  std::size_t at = 24 + palette_bytes;
  tile.biomes.resize(cells);
  tile.surface.resize(cells);
  tile.terrain.resize(cells);
  for (auto& b : tile.biomes) read(at, b), at += 2;
  for (auto& s : tile.surface) read(at, s), at += 8;
  for (auto& t : tile.terrain) read(at, t), at += 8;
  return tile;
}

// The page's vanilla preview stack for a seed, overworld 1.21.1, surface view.
inline std::string vanilla_stack_payload(std::string_view seed) {
  json::Json payload = {
      {"schema", "veyra-relief-lab-next.preview-stack.v1"},
      {"seed", std::string(seed)},
      {"minecraftVersion", "1_21_1"},
      {"dimension", "minecraft:overworld"},
      {"sourceStackFingerprint", "vanilla:1.21.1:minecraft:overworld"},
      {"preset", "minecraft:normal"},
      {"y", 320},
      {"project_down", true},
      {"surface_biomes", true},
      {"cave_view", "off"},
      {"levelMinY", -64},
      {"levelMaxY", 320},
      {"mdfMode", false},
  };
  return json::dump_compact(payload);
}

}  // namespace vrl::app::testing
