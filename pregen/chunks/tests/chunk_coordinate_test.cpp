/*
 * Checks the arithmetic that leads from a chunk to its region file and to its entries in that
 * file's header, and the way back from a file name to a region. It also covers the ordering of
 * chunk and file name sets, and the JSON forms in which a chunk is read and written. The cases
 * lean on negative coordinates and the limits of 32-bit integers, where division and parsing go
 * wrong most easily.
 */
#include "pregen/chunks/chunk_coordinate.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json_io.h"

namespace vrl::pregen {
namespace {

TEST(ChunkCoordinate, RegionFileAndHeaderEntries) {
  struct Case {
    ChunkCoordinate chunk;
    const char* file;
    ChunkCoordinate local;
    std::size_t location;
  };
  // Division by 32 rounds down, not toward zero. For {-1, 40} the region is (-1, 1) and the local
  // position (31, 8), so the location entry starts at 4 * (31 + 32 * 8) = 1148. For -33 the region
  // is -2 with local 31, while -32 is still region -1 with local 0.
  const Case cases[] = {
      {{0, 0}, "r.0.0.mca", {0, 0}, 0},
      {{31, 31}, "r.0.0.mca", {31, 31}, 4092},
      {{-1, -1}, "r.-1.-1.mca", {31, 31}, 4092},
      {{32, 0}, "r.1.0.mca", {0, 0}, 0},
      {{-1, 40}, "r.-1.1.mca", {31, 8}, 4 * (31 + 32 * 8)},
      {{-33, -32}, "r.-2.-1.mca", {31, 0}, 124},
      {{INT32_MIN, INT32_MAX}, "r.-67108864.67108863.mca", {0, 31}, 4 * 32 * 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(region_file_name(c.chunk), c.file);
    EXPECT_EQ(local_position(c.chunk), c.local);
    EXPECT_EQ(location_entry_offset(c.chunk), c.location);
    // The timestamp table follows the 4096-byte location table with the same layout, so an entry
    // at 1148 has its timestamp at 5244.
    EXPECT_EQ(timestamp_entry_offset(c.chunk), 4096 + c.location);
    auto parsed = parse_region_file_name(c.file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, region_of(c.chunk));
  }
}

// Chunks sort by x, then by z. File names are deduplicated too: (0, 0) and (1, 1) share r.0.0.mca,
// so five chunks give four names.
TEST(ChunkCoordinate, SetsAreSortedWithoutDuplicates) {
  EXPECT_EQ(chunk_set({{5, 1}, {-3, 2}, {5, 1}}), (std::vector<ChunkCoordinate>{{-3, 2}, {5, 1}}));
  EXPECT_EQ(chunk_set({{0, 3}, {0, -3}, {-1, 9}}), (std::vector<ChunkCoordinate>{{-1, 9}, {0, -3}, {0, 3}}));
  EXPECT_TRUE(chunk_set({}).empty());
  // By the bytes of the name: "-" before digits, "10" before "2".
  EXPECT_EQ(region_file_set({{64, 0}, {320, 0}, {-1, 0}, {0, 0}, {1, 1}}),
            (std::vector<std::string>{"r.-1.0.mca", "r.0.0.mca", "r.10.0.mca", "r.2.0.mca"}));
}

TEST(ChunkCoordinate, RegionFileNameParsing) {
  struct Case {
    std::string name;
    std::string error;
    RegionCoordinate region;
  };
  // A name of the wrong overall shape gets the general message; one with the right shape but a bad
  // number names the coordinate at fault. A plus sign and leading zeros are accepted, while
  // 2147483648 is one too large for x.
  const Case cases[] = {
      {"r.+3.-4.mca", "", {3, -4}},
      {"r.-2147483648.2147483647.mca", "", {INT32_MIN, INT32_MAX}},
      {"r.007.0.mca", "", {7, 0}},
      {"r.3.mca", "invalid region filename", {}},
      {"R.3.4.mca", "invalid region filename", {}},
      {"r.3.4.mca.bak", "invalid region filename", {}},
      {"r.3.4.MCA", "invalid region filename", {}},
      {"", "invalid region filename", {}},
      {"r.\xff.4.mca", "invalid region filename", {}},
      {"r.x.4.mca", "invalid region x", {}},
      {"r..4.mca", "invalid region x", {}},
      {"r.+.4.mca", "invalid region x", {}},
      {"r.2147483648.0.mca", "invalid region x", {}},
      {"r. 1.0.mca", "invalid region x", {}},
      {"r.1.-2147483649.mca", "invalid region z", {}},
      {"r.1.4x.mca", "invalid region z", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_region_file_name(c.name);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
    } else {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, c.region);
    }
  }
}

TEST(ChunkCoordinate, JsonForms) {
  struct Case {
    const char* text;
    bool valid;
    ChunkCoordinate chunk;
  };
  // An object with x and z or an array of exactly two numbers is accepted. Fractions, numeric
  // strings and values outside 32 bits are refused, not rounded or converted.
  const Case cases[] = {
      {R"({"x": -1, "z": 40})", true, {-1, 40}},
      {R"([-1, 40])", true, {-1, 40}},
      {R"({"x": 2147483647, "z": -2147483648})", true, {INT32_MAX, INT32_MIN}},
      {R"({"x": 2147483648, "z": 0})", false, {}},
      {R"({"x": 1.5, "z": 0})", false, {}},
      {R"({"x": "1", "z": 0})", false, {}},
      {R"({"x": 1})", false, {}},
      {R"([1, 2, 3])", false, {}},
      {R"(7)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text is well-formed JSON, so the parse result can be dereferenced and a refusal comes
    // from the coordinate conversion.
    auto chunk = chunk_coordinate_from_json(*json::parse(c.text));
    ASSERT_EQ(chunk.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*chunk, c.chunk);
    }
  }
  // Writing gives the object form, although a pair is also accepted when reading.
  EXPECT_EQ(json::dump_compact(chunk_coordinate_json({-1, 40})), R"({"x":-1,"z":40})");
}

}  // namespace
}  // namespace vrl::pregen
