/*
 * Checks how sampled cells become the bytes of a tile. A grid, whose cells each hold a biome name,
 * a surface and a terrain value, is turned by build_preview_tile into separate lists with biome
 * names replaced by palette indices, and build_tile_response writes those out. Some tests run both
 * steps, others fill the tile by hand or stop at the palette. The bytes are a 24-byte header, the
 * palette as JSON text, then all biomes, all surfaces and all terrains, which makes 24 + palette
 * length + 18 per cell.
 */
#include "worldgen_core/sampler/output/native_tile_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/test_support/test_support.h"

namespace vrl::wg {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Every cell gets the same surface and terrain, so only the biomes vary. The cell count follows
// from the list and is not tied to any tile size.
TileGrid grid_of(const std::vector<std::string>& biomes, double surface, double terrain) {
  TileGrid grid;
  grid.stepQuart = 16.0;
  for (const std::string& biome : biomes) grid.cells.push_back({biome, surface, terrain});
  return grid;
}

// The range must lie within the bytes, so callers assert the total size first.
std::string text_at(const NativeTileResponse& bytes, std::size_t offset, std::size_t length) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

TEST(NativeTileResponse, SmallTileByteByByte) {
  PreviewTile tile;
  tile.stepQuart = 0.5;
  tile.tileSize = 1;
  tile.palette = {"a", "b"};
  tile.biomes = {0, 1};
  tile.surface = {1.0, kInf};
  tile.terrain = {-2.0, std::numeric_limits<double>::quiet_NaN()};

  // Numbers are little-endian: 0.5 is 3FE0000000000000 in hex and ends in E0 3F. The nine palette
  // bytes put the biomes at 24 + 9 = 33, with no padding to even that out, so a reader cannot rely
  // on alignment.
  const NativeTileResponse expected = {
      0x01, 0x00, 0x00, 0x00,                               // version 1
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,       // stepQuart 0.5
      0x01, 0x00, 0x00, 0x00,                               // tileSize
      0x02, 0x00, 0x00, 0x00,                               // cellCount
      0x09, 0x00, 0x00, 0x00,                               // paletteByteLen
      '[',  '"',  'a',  '"',  ',',  '"',  'b',  '"',  ']',  // palette, odd length
      0x00, 0x00, 0x01, 0x00,                               // biomes at offset 33
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,       // surface 1.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x7F,       // surface +inf
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,       // terrain -2.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F,       // terrain NaN
  };
  EXPECT_EQ(build_tile_response(tile), expected);
}

TEST(NativeTileResponse, OneBiomeTileOfSizeOneWithoutTerrain) {
  auto tile = build_preview_tile(grid_of(std::vector<std::string>(16, "minecraft:plains"), 70.0, kInf), 1);
  ASSERT_TRUE(tile.has_value());
  EXPECT_EQ(tile->palette, std::vector<std::string>{"minecraft:plains"});
  EXPECT_EQ(tile->biomes, std::vector<std::uint16_t>(16, 0));

  const NativeTileResponse bytes = build_tile_response(*tile);
  // Sixteen letters of the name plus two quotes and two brackets. The 288 below is 16 cells of 18
  // bytes.
  const std::size_t palette_length = 20;
  ASSERT_EQ(bytes.size(), 24 + palette_length + 288);
  EXPECT_EQ(text_at(bytes, 0, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(bytes[16], 16);  // cellCount
  EXPECT_EQ(bytes[20], palette_length);
  EXPECT_EQ(text_at(bytes, 24, palette_length), R"(["minecraft:plains"])");
  // Past the header, the palette, and 2 + 8 bytes of biome and surface for each of 16 cells: 24 +
  // 20 + 160 = 204.
  const std::size_t terrain_offset = 24 + palette_length + 10 * 16;
  for (std::size_t cell = 0; cell < 16; ++cell) {
    EXPECT_EQ(text_at(bytes, terrain_offset + 8 * cell, 8), std::string("\0\0\0\0\0\0\xF0\x7F", 8)) << cell;
  }
}

TEST(NativeTileResponse, PaletteTextUsesStandardJsonEscaping) {
  // With no cells, the bytes end right after the palette, so the total size shows the length of
  // the escaped text. Quote and backslash gain a backslash, while the accented letter stays as its
  // two UTF-8 bytes.
  PreviewTile tile;
  tile.palette = {"x\"y\\z", "caf\xC3\xA9"};
  const NativeTileResponse bytes = build_tile_response(tile);
  const std::string expected = R"(["x\"y\\z","café"])";
  ASSERT_EQ(bytes.size(), 24 + expected.size());
  EXPECT_EQ(bytes[20], expected.size());
  EXPECT_EQ(text_at(bytes, 24, expected.size()), expected);
  EXPECT_EQ(text_at(bytes, 16, 4), std::string(4, '\0'));  // no cells
}

TEST(PreviewTilePalette, ListsBiomesByFirstAppearance) {
  auto tile = build_preview_tile(grid_of({"b", "a", "b", "c", "a"}, 1.0, 2.0), 7);
  ASSERT_TRUE(tile.has_value());
  EXPECT_EQ(tile->palette, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(tile->biomes, (std::vector<std::uint16_t>{0, 1, 0, 2, 1}));
  EXPECT_EQ(tile->tileSize, 7);
  EXPECT_EQ(tile->stepQuart, 16.0);
  EXPECT_EQ(tile->surface, std::vector<double>(5, 1.0));
  EXPECT_EQ(tile->terrain, std::vector<double>(5, 2.0));
}

// Indices are 16 bits wide, so 65536 different names use 0 to 65535 and one more has no index
// left.
TEST(PreviewTilePalette, HoldsAtMost65536Biomes) {
  std::vector<std::string> biomes;
  for (int i = 0; i < 65536; ++i) biomes.push_back("b" + std::to_string(i));
  auto full = build_preview_tile(grid_of(biomes, 0.0, 0.0), 1);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->biomes.back(), 65535);

  biomes.push_back("one too many");
  auto overflow = build_preview_tile(grid_of(biomes, 0.0, 0.0), 1);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error(), "biome palette overflow");
}

// The page's decoder test reads this tile's bytes from the committed fixture,
// so the fixture must be exactly what this side writes today. Rewrite it with
// VRL_UPDATE_PAGE_FIXTURES=1 after a deliberate change of the encoding; the
// values below are also listed in ui/src/render/nativeTileDecoder.test.ts.
TEST(NativeTileResponse, PageFixtureIsWhatThisSideWrites) {
  TileGrid grid;
  grid.stepQuart = 4.0;
  const char* biomes[] = {"minecraft:plains", "minecraft:desert", "minecraft:plains", "minecraft:river"};
  // Steps of 0.25 and 0.125 are exact in binary, so the bytes do not depend on rounding; cell 15
  // has surface 65.75 and terrain 0.375. Cells 5 and 7 carry the infinity and the NaN.
  for (int i = 0; i < 16; ++i) {
    const double surface = i == 5 ? kInf : 62.0 + 0.25 * i;
    const double terrain = i == 7 ? std::numeric_limits<double>::quiet_NaN() : -1.5 + 0.125 * i;
    grid.cells.push_back({biomes[i % 4], surface, terrain});
  }
  auto tile = build_preview_tile(grid, 1);
  ASSERT_TRUE(tile.has_value());
  const NativeTileResponse bytes = build_tile_response(*tile);

  EXPECT_EQ(
      vrl::testing::page_fixture_mismatch(std::filesystem::path(VRL_PAGE_FIXTURE_DIR) / "nativeTile.v1.bin", bytes),
      std::nullopt);
}

}  // namespace
}  // namespace vrl::wg
