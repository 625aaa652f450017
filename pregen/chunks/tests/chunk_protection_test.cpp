/*
 * Checks which chunks a protection zone covers and when a reset that touches one is refused. No
 * world on disk is needed: zones are parsed from JSON text, put under "protectionZones" in a
 * profile and handed to check_protection_zones with the chunks and the override ids. One table
 * tests the geometry of a single zone against a single chunk, the other the decisions around it:
 * dimension, overrides, zone order and malformed input. Success stands for "no zone refuses", and
 * the second table also compares the exact error text.
 */
#include "pregen/chunks/chunk_protection.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json_io.h"

namespace vrl::pregen {
namespace {

constexpr char kOverworld[] = "minecraft:overworld";

// Parsing text instead of building the object lets a case keep the spelling of a number, such as
// 2.0 or 9223372036854775808. The selection is spliced in unquoted, so it must be valid JSON by
// itself; the parse result is dereferenced without a check.
json::Json zone(const std::string& id, const std::string& selection, bool override_allowed = false,
                const std::string& dimension = kOverworld) {
  return *json::parse(R"({"id": ")" + id + R"(", "dimensionId": ")" + dimension +
                      R"(", "source": "manual", "overrideAllowed": )" + (override_allowed ? "true" : "false") +
                      R"(, "selection": )" + selection + "}");
}

// A circle goes by straight-line distance: chunk (1, 1) gives 1 + 1 = 2, within 2 * 2 = 4, while
// (2, 1) gives 4 + 1 = 5 and is outside. The square of the same radius still holds its corner (2,
// 2).
constexpr char kCircle2[] = R"({"kind": "circle", "center": {"x": 0, "z": 0}, "radiusChunks": 2})";
constexpr char kSquare2[] = R"({"kind": "square", "center": {"x": 0, "z": 0}, "radiusChunks": 2})";
// The corners are given from high to low, so they have to be put in order per axis. The zone then
// spans x -5 to 5 and z 0 to 5 with the edges included: (-5, 5) is inside, (0, 6) is not.
constexpr char kRectangle[] = R"({"kind": "rectangle", "from": {"x": 5, "z": 5}, "to": {"x": -5, "z": 0}})";

TEST(ChunkProtection, Membership) {
  struct Case {
    const char* selection;
    ChunkCoordinate chunk;
    bool inside;
  };
  // In the far-corner case the x distance is 2147483647 + 9223372036854775808, which is more than
  // a signed 64-bit integer holds and also more than the radius. A wrapped difference could turn
  // up as inside.
  const Case cases[] = {
      {kCircle2, {2, 0}, true},
      {kCircle2, {1, 1}, true},
      {kCircle2, {2, 1}, false},
      {R"({"kind": "circle", "center": {"x": 3, "z": -4}, "radiusChunks": 0})", {3, -4}, true},
      {R"({"kind": "circle", "center": {"x": 3, "z": -4}, "radiusChunks": 0})", {3, -3}, false},
      {kSquare2, {2, 2}, true},
      {kSquare2, {-2, 2}, true},
      {kSquare2, {3, 0}, false},
      {kRectangle, {0, 3}, true},
      {kRectangle, {-5, 5}, true},
      {kRectangle, {0, 6}, false},
      // Far corners do not overflow.
      {R"({"kind": "circle", "center": {"x": -9223372036854775808, "z": 0}, "radiusChunks": 9223372036854775807})",
       {INT32_MAX, 0},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    const json::Json profile = {{"protectionZones", json::Json::array({zone("z", c.selection)})}};
    // With one zone, one chunk and no overrides, a refusal can be read as "inside". The error is
    // streamed below so that an outside case that fails shows its reason.
    auto checked = check_protection_zones(profile, kOverworld, {c.chunk}, {});
    EXPECT_EQ(checked.has_value(), !c.inside) << (checked ? "" : checked.error());
  }
}

TEST(ChunkProtection, Messages) {
  struct Case {
    const char* name;
    json::Json zones;
    std::vector<ChunkCoordinate> chunks;
    std::vector<std::string> overrides;
    std::string error;  // empty: passes
  };
  // (9, 9) lies outside every well-formed zone used below and (0, 0) inside, so a refusal shows
  // that the search goes on past the first chunk.
  const std::vector<ChunkCoordinate> origin = {{9, 9}, {0, 0}};
  // A missing id or selection is reported even without chunks, whereas the contents of a selection
  // are examined only once there is a chunk to test. In "first refusing zone" the override lifts
  // zone a, and b is named although c covers (0, 0) as well.
  const Case cases[] = {
      {"no zones", json::Json(), origin, {}, ""},
      {"zones not an array", json::Json::object(), origin, {}, ""},
      {"another dimension never refuses",
       json::Json::array({zone("nether", R"({"kind": "bogus"})", false, "minecraft:the_nether")}),
       origin,
       {},
       ""},
      {"not an object is skipped", json::Json::array({7}), origin, {}, ""},
      {"no chunk inside", json::Json::array({zone("spawn", kCircle2)}), {{9, 9}}, {}, ""},
      {"no chunks: selection not examined", json::Json::array({zone("spawn", R"({"kind": 1})")}), {}, {}, ""},
      {"refused",
       json::Json::array({zone("spawn", kCircle2)}),
       origin,
       {},
       "chunk reset intersects protected zone 'spawn'"},
      {"allowed but not listed",
       json::Json::array({zone("spawn", kCircle2, true)}),
       origin,
       {"other"},
       "chunk reset intersects protected zone 'spawn'"},
      {"allowed and listed", json::Json::array({zone("spawn", kCircle2, true)}), origin, {"other", "spawn"}, ""},
      {"listed but not allowed",
       json::Json::array({zone("spawn", kCircle2, false)}),
       origin,
       {"spawn"},
       "chunk reset intersects protected zone 'spawn'"},
      {"first refusing zone",
       json::Json::array({zone("a", kSquare2, true), zone("b", kRectangle), zone("c", kCircle2)}),
       origin,
       {"a"},
       "chunk reset intersects protected zone 'b'"},
      {"id missing",
       json::Json::array({json::Json{{"dimensionId", kOverworld}, {"selection", json::Json::object()}}}),
       {},
       {},
       "protection zone id missing"},
      {"selection missing",
       json::Json::array({json::Json{{"dimensionId", kOverworld}, {"id", "s"}}}),
       {},
       {},
       "protection zone selection missing"},
      {"kind missing",
       json::Json::array({zone("s", R"({"center": {"x": 0, "z": 0}})")}),
       origin,
       {},
       "selection kind missing"},
      {"Circle",
       json::Json::array({zone("s", R"({"kind": "Circle"})")}),
       origin,
       {},
       "unsupported protection selection kind: Circle"},
      {"radius 2.0",
       json::Json::array({zone("s", R"({"kind": "circle", "center": {"x": 0, "z": 0}, "radiusChunks": 2.0})")}),
       origin,
       {},
       "selection radius missing"},
      {"radius beyond 64 bits",
       json::Json::array(
           {zone("s", R"({"kind": "square", "center": {"x": 0, "z": 0}, "radiusChunks": 9223372036854775808})")}),
       origin,
       {},
       "selection radius missing"},
      {"radius -1",
       json::Json::array({zone("s", R"({"kind": "square", "center": {"x": 0, "z": 0}, "radiusChunks": -1})")}),
       origin,
       {},
       "selection radius must be non-negative"},
      {"center missing",
       json::Json::array({zone("s", R"({"kind": "circle", "radiusChunks": 1})")}),
       origin,
       {},
       "selection center missing"},
      {"center x 1.5",
       json::Json::array({zone("s", R"({"kind": "circle", "center": {"x": 1.5, "z": 0}, "radiusChunks": 1})")}),
       origin,
       {},
       "selection x missing"},
      {"to z missing",
       json::Json::array({zone("s", R"({"kind": "rectangle", "from": {"x": 0, "z": 0}, "to": {"x": 1}})")}),
       origin,
       {},
       "selection z missing"},
      {"from missing",
       json::Json::array({zone("s", R"({"kind": "rectangle", "to": {"x": 0, "z": 0}})")}),
       origin,
       {},
       "selection from missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Json profile = json::Json::object();
    // A null leaves the key out altogether, so "no zones" covers a profile without the member,
    // while the empty object covers a member of the wrong type.
    if (!c.zones.is_null()) profile["protectionZones"] = c.zones;
    auto checked = check_protection_zones(profile, kOverworld, c.chunks, c.overrides);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      // This has to end the test on success, because error() may be read only from a failed
      // result.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace vrl::pregen
