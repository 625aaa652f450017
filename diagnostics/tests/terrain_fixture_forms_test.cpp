/*
 * Exports small fixtures from synthetic tiles and pins the text and bytes of their JSON and binary
 * forms. Each test builds a request and a tile, runs the exporter, then hands the fixture to a
 * writer and compares what comes back. The binary form is eight magic bytes, a four-byte header
 * length, a JSON header and then one 16-byte record per cell. Expected hashes and ids are taken
 * from the fixture itself, so these tests show that the writers carry them through, not how they
 * are computed.
 */
#include "diagnostics/terrain_fixture_forms.h"

#include <gtest/gtest.h>

#include <cstring>

#include "diagnostics/tests/terrain_test_tile.h"

namespace vrl::diagnostics {
namespace {

TerrainFixture two_by_three(bool biomes = true) {
  TerrainExportRequest request = testing::two_by_three_request();
  request.biomes = biomes;
  return export_terrain_fixture(request, 2, 3, testing::two_by_three_tile()).value();
}

// Reads the length stored low byte first at offset 8, starting from its top byte: 2C 01 00 00
// gives 0x12C, or 300. The cast keeps a byte of 0x80 or more from being sign-extended where char
// is signed. The caller must hold at least 12 bytes.
std::uint32_t header_length(const std::string& bytes) {
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[8 + i]);
  return length;
}

TEST(TerrainFixtureForms, JsonForm) {
  TerrainFixture fixture = two_by_three();
  // Shortest text of the 32-bit value: 63.7, not the 63.70000076293945 of
  // the double it widens to.
  fixture.cells[1].height = 63.7f;
  // JSON has no infinity, so this grade is expected as null. Both edits come after the export, so
  // the hash and id expected below are the stored ones, not ones recomputed from the changed
  // cells.
  fixture.cells[1].slopeGrade = std::numeric_limits<float>::infinity();
  const std::string cell = R"("water":true,"slopeRise":2.0,"slopeGrade":1.0)";
  // Rows follow z, and the cells within a row follow x. Biome numbers index the fixture's sorted
  // palette: plains is entry 0 in the tile but 2 here.
  const std::string expected =
      R"({"schema":"veyra.path.mock-terrain-fixture.v2","id":")" + fixture.id + R"(","contentSha256":")" +
      fixture.contentSha256 +
      R"(","identity":{"b":{"a":63.5,"z":1},"name":"a\"b\n","seaLevel":63.0},)"
      R"("bounds":{"minX":10,"minZ":-4,"maxX":14,"maxZ":2},"step":2,"width":2,"depth":3,"cellCount":6,)"
      R"("channels":["height","water","slopeRise","slopeGrade","biome"],)"
      R"("biomePalette":["minecraft:badlands","minecraft:deep_ocean","minecraft:plains"],"cells":[)"
      R"([{"height":63.0,)" +
      cell +
      R"(,"biome":2},{"height":63.7,"water":true,"slopeRise":2.0,"slopeGrade":null,"biome":1}],)"
      R"([{"height":65.0,"water":false,"slopeRise":2.0,"slopeGrade":1.0,"biome":2},{"height":66.0,)" +
      cell +
      R"(,"biome":1}],)"
      R"([{"height":67.0,"water":false,"slopeRise":2.0,"slopeGrade":1.0,"biome":2},{"height":68.0,)" +
      cell + R"(,"biome":1}]]})";
  const auto written = write_terrain_fixture_json(fixture);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, expected);
  // The layout version goes into the hashed text but is not written to this form.
  EXPECT_EQ(written->find("recordLayoutVersion"), std::string::npos);
  EXPECT_EQ(write_terrain_fixture_json(fixture).value(), *written) << "writing twice gives the same bytes";
}

TEST(TerrainFixtureForms, JsonFormWithoutBiomes) {
  const std::string written = write_terrain_fixture_json(two_by_three(false)).value();
  EXPECT_NE(written.find(R"("channels":["height","water","slopeRise","slopeGrade"],"biomePalette":[],)"),
            std::string::npos);
  EXPECT_EQ(written.find(R"("biome":)"), std::string::npos);
  // A height of 68 is above the sea level of 64, so this water still comes from the deep ocean
  // biome although no biome is written.
  EXPECT_NE(written.find(R"({"height":68.0,"water":true,"slopeRise":2.0,"slopeGrade":1.0}]]})"), std::string::npos);
}

TEST(TerrainFixtureForms, BinaryForm) {
  for (const bool biomes : {true, false}) {
    const TerrainFixture fixture = two_by_three(biomes);
    const auto written = write_terrain_fixture_binary(fixture);
    ASSERT_TRUE(written) << written.error();
    const std::string& bytes = *written;
    ASSERT_GE(bytes.size(), 12u);
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(0, 8), std::string("VRLTF2\0\0", 8));
    const std::uint32_t length = header_length(bytes);
    // Six records of 16 bytes make 96; an exact size also rules out trailing bytes.
    ASSERT_EQ(bytes.size(), 12u + length + 96u);
    const std::string records = bytes.substr(12 + length);
    EXPECT_EQ(records, testing::encode_terrain_records(fixture.cells));
    // Byte 12 follows three 4-byte floats and is the low byte of the first cell's biome index: 2
    // for plains, 0xFF when biomes are left out.
    EXPECT_EQ(static_cast<unsigned char>(records[12]), biomes ? 2 : 0xFF);

    // Keys in byte order at every depth, identity numbers as given.
    const std::string header = bytes.substr(12, length);
    const auto parsed = json::parse(header).value();
    std::vector<std::string> keys;
    for (const auto& member : parsed.items()) keys.push_back(member.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"biomePalette", "bounds", "cellCount", "channels", "contentSha256", "depth",
                                        "encoding", "id", "identity", "recordLayout", "schema", "step", "width"}));
    EXPECT_NE(header.find(R"("bounds":{"maxX":14,"maxZ":2,"minX":10,"minZ":-4})"), std::string::npos);
    EXPECT_NE(header.find(R"("identity":{"b":{"a":63.5,"z":1},"name":"a\"b\n","seaLevel":63.0})"), std::string::npos);
    EXPECT_NE(
        header.find(R"("recordLayout":"f32 height, f32 slopeRise, f32 slopeGrade, u16 biome, u8 flags, u8 reserved")"),
        std::string::npos);
    EXPECT_NE(header.find(R"("encoding":"binary")"), std::string::npos);
    EXPECT_EQ(parsed["biomePalette"].size(), biomes ? 3u : 0u);
    EXPECT_EQ(parsed["channels"].size(), biomes ? 5u : 4u);

    // One hash for both forms.
    EXPECT_EQ(parsed["contentSha256"], fixture.contentSha256);
    EXPECT_EQ(parsed["id"], fixture.id);
    const auto json_form = json::parse(write_terrain_fixture_json(fixture).value()).value();
    EXPECT_EQ(json_form["contentSha256"], parsed["contentSha256"]);
    EXPECT_EQ(json_form["id"], parsed["id"]);
    EXPECT_EQ(write_terrain_fixture_binary(fixture).value(), bytes) << "writing twice gives the same bytes";
  }
}

TEST(TerrainFixtureForms, OneCell) {
  TerrainExportRequest request;
  request.maxX = 1;
  request.maxZ = 1;
  const auto tile = testing::make_tile(3, 1.0, {"minecraft:plains"}, [](std::int64_t, std::int64_t) {
    return testing::TileSample{70.0, 0};
  });
  const TerrainFixture fixture = export_terrain_fixture(request, 1, 1, tile).value();
  const std::string bytes = write_terrain_fixture_binary(fixture).value();
  // A flat tile gives one record and, below, a slope of zero in every direction.
  EXPECT_EQ(bytes.size(), 12u + header_length(bytes) + 16u);
  const std::string text = write_terrain_fixture_json(fixture).value();
  EXPECT_NE(text.find(R"("cells":[[{"height":70.0,"water":false,"slopeRise":0.0,"slopeGrade":0.0,"biome":0}]]})"),
            std::string::npos);
}

}  // namespace
}  // namespace vrl::diagnostics
