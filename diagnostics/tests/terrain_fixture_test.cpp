/*
 * Runs the terrain exporter on hand-made tiles and checks its request rules, cell values, content
 * hash and error messages. A request is validated into a grid size, then export turns a tile with
 * a halo into cells, a palette, a hash and an id. Tile sample (x + 1, z + 1) belongs to cell (x,
 * z), so tests that plant a bad sample shift by one. The expected hash is built from literal text
 * and record bytes, independently of the exporter's own encoder.
 */
#include "diagnostics/terrain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "diagnostics/tests/terrain_test_tile.h"
#include "platform/digest.h"

namespace vrl::diagnostics {
namespace {

using testing::make_tile;
using testing::TileSample;
using testing::two_by_three_request;
using testing::two_by_three_tile;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// The tail of both void messages, which arise from a surface of positive infinity. NaN and
// negative infinity give the short message without it.
const std::string kVoidAdvice =
    "; a terrain fixture needs a surface at every cell and one step around it, so choose a rectangle over land only, "
    "for example around an island (the End's main island lies around block 0, 0)";

// The arguments are the two corners, x and z of the lower one before x and z of the upper one, not
// a range per axis.
TerrainExportRequest request_of(std::int32_t minX, std::int32_t minZ, std::int32_t maxX, std::int32_t maxZ,
                                std::int32_t step) {
  TerrainExportRequest request;
  request.minX = minX;
  request.minZ = minZ;
  request.maxX = maxX;
  request.maxZ = maxZ;
  request.step = step;
  return request;
}

// Pins which rule answers first as well as each limit. A bad step wins over bounds that are also
// empty or overflowing. A span from the smallest 32-bit integer to 1 does not fit 32 bits and gets
// the overflow message, not the cell limit.
TEST(TerrainFixture, RequestChecks) {
  const std::string kStep = "step must be one of 1,2,4,8,16,32,64";
  const std::string kArea = "bounds must have positive area and align to step";
  // One message covers an empty, a reversed and an uneven span: at step 2, x from 1 to 6 is 5 wide
  // and fails, while 1 to 5 gives two cells.
  const std::string kCells = "terrain export exceeds 1048576 cells or 1024 cells per axis";
  // Limits count cells, not distance. 1024 by 1024 is exactly 1048576 and passes, as does a width
  // of 65536 at step 64, which is 1024 cells; 1025 cells on one axis fail even at a depth of 1.
  const struct {
    TerrainExportRequest request;
    std::string error;  // empty: valid
    // Compared for valid requests alone; rows that expect an error leave it empty.
    TerrainGridSize size;
  } cases[] = {
      {request_of(0, 0, 0, 0, 3), kStep, {}},  // the step before the (empty) bounds
      {request_of(kMin, 0, 1, 1, 0), kStep, {}},
      {request_of(0, 0, 128, 128, 128), kStep, {}},
      {request_of(1, 0, 5, 2, 2), "", {2, 1}},  // corners need not be multiples of the step
      {request_of(1, 0, 6, 2, 2), kArea, {}},
      {request_of(1, 0, 1, 2, 2), kArea, {}},
      {request_of(5, 0, 1, 2, 2), kArea, {}},
      {request_of(0, 0, 2, 3, 2), kArea, {}},
      {request_of(kMin, 0, 1, 1, 1), "x bounds overflow", {}},
      {request_of(0, kMin, 1, 1, 1), "z bounds overflow", {}},
      {request_of(0, 0, 1025, 1, 1), kCells, {}},
      {request_of(0, 0, 1, 1025, 1), kCells, {}},
      {request_of(-512, -512, 512, 512, 1), "", {1024, 1024}},
      {request_of(0, 0, 64 * 1024, 64, 64), "", {1024, 1}},
  };
  for (const auto& c : cases) {
    const auto size = validate_terrain_request(c.request);
    const std::string where = std::to_string(c.request.minX) + ".." + std::to_string(c.request.maxX) + " step " +
                              std::to_string(c.request.step);
    if (c.error.empty()) {
      ASSERT_TRUE(size) << where << ": " << size.error();
      EXPECT_EQ(size->width, c.size.width) << where;
      EXPECT_EQ(size->depth, c.size.depth) << where;
    } else {
      ASSERT_FALSE(size) << where;
      EXPECT_EQ(size.error(), c.error) << where;
    }
  }
  // The rectangle is a valid single cell, so the sea level is the one thing left to refuse.
  for (const double sea : {kNaN, kInf, -kInf}) {
    TerrainExportRequest request = request_of(0, 0, 1, 1, 1);
    request.seaLevel = sea;
    EXPECT_EQ(validate_terrain_request(request).error(), "sea level must be finite");
  }
}

// The record bytes of a cell whose slope is 2 over a step of 2.
void append_record(std::string& out, std::uint32_t height_bits, std::uint16_t biome, std::uint8_t flags) {
  // Spells out the float bits by hand instead of calling the exporter's encoder, so a change to
  // the record layout shows up as a difference here.
  for (const std::uint32_t bits : {height_bits, 0x40000000u /* 2.0f */, 0x3F800000u /* 1.0f */}) {
    // Low byte first: 63.0f is 0x427C0000 and becomes 00 00 7C 42.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
  }
  out += static_cast<char>(biome & 0xFF);
  out += static_cast<char>(biome >> 8);
  out += static_cast<char>(flags);
  // The reserved byte is zero, and it is hashed with the rest, so it must have a fixed value.
  out += '\0';
}

TEST(TerrainFixture, ContentHashAndIdOfATwoByThreeFixture) {
  const auto fixture = export_terrain_fixture(two_by_three_request(), 2, 3, two_by_three_tile());
  ASSERT_TRUE(fixture) << fixture.error();
  EXPECT_EQ(fixture->cellCount, 6u);
  // The palette comes out sorted, so cell indices are remapped from the tile's order: plains goes
  // from 0 to 2, and deep ocean stays 1. Badlands is kept although no cell uses it.
  EXPECT_EQ(fixture->biomePalette,
            (std::vector<std::string>{"minecraft:badlands", "minecraft:deep_ocean", "minecraft:plains"}));
  EXPECT_EQ(fixture->channels, (std::vector<std::string>{"height", "water", "slopeRise", "slopeGrade", "biome"}));

  // Keys sorted at every depth, 63.0 hashed as 63, 63.5 as it is.
  const std::string text = R"({"biomePalette":["minecraft:badlands","minecraft:deep_ocean","minecraft:plains"],)"
                           R"("bounds":{"maxX":14,"maxZ":2,"minX":10,"minZ":-4},"cellCount":6,)"
                           R"("channels":["height","water","slopeRise","slopeGrade","biome"],"depth":3,)"
                           R"("identity":{"b":{"a":63.5,"z":1},"name":"a\"b\n","seaLevel":63},"recordLayoutVersion":1,)"
                           R"("schema":"veyra.path.mock-terrain-fixture.v2","step":2,"width":2})";
  // Heights 63..68: below the sea level of 64, or a deep ocean, is water.
  std::string records;
  // Records run along x first, then z, while the tile stores its samples with z running fastest.
  // Copying samples in tile order would therefore mix up the cells.
  append_record(records, 0x427C0000u, 2, 1);  // (0,0) 63 plains
  append_record(records, 0x42800000u, 1, 1);  // (1,0) 64 deep ocean
  append_record(records, 0x42820000u, 2, 0);  // (0,1) 65 plains
  append_record(records, 0x42840000u, 1, 1);  // (1,1) 66 deep ocean
  append_record(records, 0x42860000u, 2, 0);  // (0,2) 67 plains
  append_record(records, 0x42880000u, 1, 1);  // (1,2) 68 deep ocean
  ASSERT_EQ(records.size(), 96u);
  EXPECT_EQ(testing::encode_terrain_records(fixture->cells), records);

  // The hash covers the sorted header text directly followed by the record bytes. The text leaves
  // out the hash and the id, since both are derived from it; the id takes the first 32 of the 64
  // hex digits.
  const std::string sha = digest::sha256_hex(text + records);
  EXPECT_EQ(fixture->contentSha256, sha);
  EXPECT_EQ(fixture->id, "vrl-terrain-" + sha.substr(0, 32));
  EXPECT_EQ(fixture->identity["seaLevel"].get<double>(), 63.0);
  // Numbers are normalised for hashing only: 63.0 is hashed as 63 but must stay a float in the
  // fixture.
  EXPECT_TRUE(fixture->identity["seaLevel"].is_number_float()) << "the fixture keeps the identity as given";

  // The same request gives the same hash; an integral identity number
  // hashes like its float twin, a fraction does not.
  EXPECT_EQ(export_terrain_fixture(two_by_three_request(), 2, 3, two_by_three_tile())->contentSha256, sha);
  TerrainExportRequest integral = two_by_three_request();
  integral.identity["seaLevel"] = 63;
  EXPECT_EQ(export_terrain_fixture(integral, 2, 3, two_by_three_tile())->contentSha256, sha);
  TerrainExportRequest fraction = two_by_three_request();
  fraction.identity["seaLevel"] = 63.5;
  EXPECT_NE(export_terrain_fixture(fraction, 2, 3, two_by_three_tile())->contentSha256, sha);
}

TEST(TerrainFixture, WithoutBiomes) {
  TerrainExportRequest request = two_by_three_request();
  request.biomes = false;
  const auto fixture = export_terrain_fixture(request, 2, 3, two_by_three_tile());
  ASSERT_TRUE(fixture) << fixture.error();
  EXPECT_EQ(fixture->channels, (std::vector<std::string>{"height", "water", "slopeRise", "slopeGrade"}));
  EXPECT_TRUE(fixture->biomePalette.empty());
  // A missing biome is an empty optional, not index 0, which would name a real palette entry.
  for (const TerrainFixtureCell& cell : fixture->cells) EXPECT_FALSE(cell.biome);
  EXPECT_TRUE(fixture->cell(1, 2).water) << "water still follows the biome ids";
  EXPECT_FALSE(fixture->cell(0, 2).water);
  const std::string records = testing::encode_terrain_records(fixture->cells);
  // The missing biome is encoded as 0xFFFF, in bytes 12 and 13 of the record. The casts are needed
  // because a plain char may be negative.
  EXPECT_EQ(static_cast<unsigned char>(records[12]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(records[13]), 0xFF);
}

// One cell at step 1 over a tile of 3: the cell is sample (1, 1), its
// neighbours (0, 1), (2, 1), (1, 0) and (1, 2).
struct OneCell {
  const char* name;
  std::string biome = "minecraft:plains";
  double height = 70.0;
  // Every other sample, south included, has the cell's height.
  std::optional<double> west{};
  std::optional<double> east{};
  std::optional<double> north{};
  // Applies to the cell's own sample; the other samples use 0. The tile's palette has one entry,
  // so 1 is already out of range.
  std::uint16_t biome_index = 0;
  std::string error{};  // empty: succeeds
  bool water = false;
  // Also the expected grade, since rise divided by a step of 1 is the rise itself.
  float rise = 0.0f;
};

TEST(TerrainFixture, CellEdgeCases) {
  // A cell is water when it lies strictly below sea level or its biome id contains a wet word in
  // lower case, so a height of 64 is dry on plains and wet in a swamp. The rise is the largest
  // absolute difference to a neighbour: from 70 to 67, 75.5, 69 and 70 the differences are 3, 5.5,
  // 1 and 0, giving 5.5. A NaN neighbour is skipped, but an infinite one fails the export.
  const OneCell cases[] = {
      {.name = "at sea level, dry biome", .height = 64.0},
      {.name = "at sea level, swamp", .biome = "minecraft:swamp", .height = 64.0, .water = true},
      {.name = "one below sea level", .height = 63.0, .water = true},
      {.name = "river", .biome = "minecraft:frozen_river", .water = true},
      {.name = "marsh", .biome = "mod:salt_marsh", .water = true},
      {.name = "wetland", .biome = "mod:wetlands", .water = true},
      {.name = "case-sensitive", .biome = "mod:Deep_OCEAN"},
      {.name = "largest neighbour difference", .west = 67.0, .east = 75.5, .north = 69.0, .rise = 5.5f},
      {.name = "NaN neighbour passed over", .west = kNaN, .east = 72.0, .rise = 2.0f},
      {.name = "void neighbour names the cell and where the void lies",
       .north = kInf,
       .error =
           "non-finite terrain sample at 0,0: the rectangle holds void (no surface) next to that cell, at quart x 0, "
           "z -1 (block x 0, z -4)" +
           kVoidAdvice},
      {.name = "void cell",
       .height = kInf,
       .error = "non-finite terrain sample at 0,0: the rectangle holds void (no surface) at quart x 0, z 0 (block x 0, "
                "z 0)" +
                kVoidAdvice},
      {.name = "infinitely low neighbour names the cell", .north = -kInf, .error = "non-finite terrain sample at 0,0"},
      {.name = "NaN height", .height = kNaN, .error = "non-finite terrain sample at 0,0"},
      {.name = "palette index out of range", .biome_index = 1, .error = "biome palette index out of range"},
  };
  for (const OneCell& c : cases) {
    TerrainExportRequest request = request_of(0, 0, 1, 1, 1);
    // The default height of 70 lies above this, so in the rows that keep it the biome alone
    // decides about water.
    request.seaLevel = 64.0;
    const auto tile = make_tile(3, 1.0, {c.biome}, [&c](std::int64_t i, std::int64_t j) {
      double surface = c.height;
      // The first index is x and the second is z, with north towards smaller z. The north sample
      // (1, 0) is thus quart z -1, and at four blocks to a quart that is block z -4.
      if (i == 0 && j == 1) surface = c.west.value_or(c.height);
      if (i == 2 && j == 1) surface = c.east.value_or(c.height);
      if (i == 1 && j == 0) surface = c.north.value_or(c.height);
      return TileSample{surface, static_cast<std::uint16_t>(i == 1 && j == 1 ? c.biome_index : 0)};
    });
    const auto fixture = export_terrain_fixture(request, 1, 1, tile);
    if (!c.error.empty()) {
      ASSERT_FALSE(fixture) << c.name;
      EXPECT_EQ(fixture.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(fixture) << c.name << ": " << fixture.error();
    EXPECT_EQ(fixture->cells[0].water, c.water) << c.name;
    // Exact float comparison works because the expected rises, 0, 2 and 5.5, have exact binary
    // forms.
    EXPECT_EQ(fixture->cells[0].slopeRise, c.rise) << c.name;
    EXPECT_EQ(fixture->cells[0].slopeGrade, c.rise) << c.name;
  }
}

TEST(TerrainFixture, FailuresNameCellIndicesAndTheHalo) {
  // Cell (1, 2) of the 2 x 3 fixture is tile sample (2, 3); as the south
  // neighbour of cell (1, 1) its NaN is passed over.
  auto tile = two_by_three_tile();
  // The same sample is also the east neighbour of cell (0, 2), which passes over it too, so the
  // first failure comes from the cell that owns it.
  tile.surface[testing::tile_index(5, 2, 3)] = kNaN;
  EXPECT_EQ(export_terrain_fixture(two_by_three_request(), 2, 3, tile).error(), "non-finite terrain sample at 1,2");
  // Void in the east halo of cell (1, 0): quart 10 + 2 x 2 = 14 of the step-2 rectangle from 10, -4.
  auto void_halo = two_by_three_tile();
  // Cell (1, 0) is sample (2, 1), so its east neighbour is (3, 1). Quart 14 and -4 are blocks 56
  // and -16 in the message.
  void_halo.surface[testing::tile_index(5, 3, 1)] = kInf;
  EXPECT_EQ(export_terrain_fixture(two_by_three_request(), 2, 3, void_halo).error(),
            "non-finite terrain sample at 1,0: the rectangle holds void (no surface) next to that cell, at quart x 14, "
            "z -4 (block x 56, z -16)" +
                kVoidAdvice);

  const std::string kHalo = "sampler response does not contain the required four-cardinal slope halo";
  // A tile of 5 covers three rows plus one halo row on either side; four rows would need a tile of
  // 6.
  EXPECT_EQ(export_terrain_fixture(two_by_three_request(), 2, 4, two_by_three_tile()).error(), kHalo);
  auto short_surface = two_by_three_tile();
  // The dropped sample is the outermost corner, which no cell or slope reads. The export still
  // refuses the tile, because the array no longer has the full (n + 3) squared samples, here 64.
  short_surface.surface.pop_back();
  EXPECT_EQ(export_terrain_fixture(two_by_three_request(), 2, 3, short_surface).error(), kHalo);
  auto short_biomes = two_by_three_tile();
  short_biomes.biomes.pop_back();
  EXPECT_EQ(export_terrain_fixture(two_by_three_request(), 2, 3, short_biomes).error(), kHalo);
}

TEST(TerrainFixture, CanonicalNumbers) {
  auto value =
      json::parse_sorted(
          R"({"a":[63.0,63.5,-0.0,-4.0,1e300,9.3e18,9223372036854775808.0,-9223372036854775808.0,18446744073709551615],"b":7})")
          .value();
  // Works in place and reaches into nested arrays and objects.
  canonicalize_json_numbers(value);
  // Whole floats within the signed 64-bit range become integers, and negative zero becomes 0.
  // 63.5, 1e300 and 9.3e18 stay floats, the last because it exceeds 2^63, about 9.22e18. Exactly
  // 2^63 comes out as the largest signed value, one less. The final number was an unsigned integer
  // already and is left alone.
  EXPECT_EQ(
      json::dump_compact(value),
      R"({"a":[63,63.5,0,-4,1e+300,9.3e+18,9223372036854775807,-9223372036854775808,18446744073709551615],"b":7})");
}

}  // namespace
}  // namespace vrl::diagnostics
