/*
 * Checks how a stored world profile and a dimension id become a dimension folder on disk, and
 * which message is given when they can't. Each table case edits a valid profile in memory, saves
 * it and then resolves it, so the checks run against the stored document. Several cases break two
 * things at once to fix the order of the checks. The later tests cover the id check before
 * loading, the joining of relative paths below a root, and the location of the configuration and
 * operation folders.
 */
#include "pregen/chunks/chunk_dimension.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;

constexpr char kOverworld[] = "minecraft:overworld";
constexpr char kSiblings[] = "managed dimension must use sibling region/entities/poi roots";
constexpr char kEscaped[] = "path escaped managed root";

json::Json dimension(const std::string& id, const std::string& region, const std::string& entities,
                     const std::string& poi) {
  return {{"dimensionId", id}, {"regionRoot", region}, {"entityRoot", entities}, {"poiRoot", poi}};
}

TEST(ChunkDimension, ResolutionCases) {
  // A non-empty expected_error marks a case that must fail, and expected_folder is then ignored. A
  // folder of "." stands for the world root itself.
  struct Case {
    const char* name;
    std::function<void(json::Json&)> edit;
    std::string profile_id;
    // A message, or the dimension folder relative to the world root.
    std::string expected_error;
    std::string expected_folder;
  };
  const std::string id96(96, 'a');
  const Case cases[] = {
      {"overworld", [](json::Json&) {}, "p1", "", "."},
      {"96 characters", [](json::Json&) {}, id96, "", "."},
      {"97 characters", [](json::Json&) {}, std::string(97, 'a'), "operation id must be path-safe", ""},
      {"empty id", [](json::Json&) {}, "", "operation id must be path-safe", ""},
      {"dot in id", [](json::Json&) {}, "p.1", "operation id must be path-safe", ""},
      {"unregistered", [](json::Json&) {}, "p2", "managed world profile is not registered", ""},
      {"worldRoot checked before dimensions",
       [](json::Json& p) {
         // Both members are gone, so only the order of the checks decides which message appears.
         p.erase("worldRoot");
         p.erase("dimensions");
       },
       "p1", "managed worldRoot missing", ""},
      {"worldRoot not a string", [](json::Json& p) { p["worldRoot"] = 7; }, "p1", "managed worldRoot missing", ""},
      {"relative worldRoot that exists",
       [](json::Json& p) {
         // The path still leads to the fixture's existing folder, so the refusal can only come
         // from its being relative.
         p["worldRoot"] = fs::relative(fs::path(p["worldRoot"].get<std::string>()), fs::current_path()).string();
       },
       "p1", "managed worldRoot must be absolute", ""},
      {"dimensions not an array", [](json::Json& p) { p["dimensions"] = json::Json::object(); }, "p1",
       "managed dimensions missing", ""},
      {"dimension not registered", [](json::Json& p) { p["dimensions"][0]["dimensionId"] = "minecraft:the_end"; }, "p1",
       "managed dimension is not registered", ""},
      {"entries without an id are passed over",
       [](json::Json& p) {
         // A bare number and an entry with a numeric id stand before the usable one. Ending at
         // DIM0 shows that they were skipped without failing the lookup.
         p["dimensions"] = json::Json::array(
             {7, json::Json{{"dimensionId", 3}}, dimension(kOverworld, "DIM0/region", "DIM0/entities", "DIM0/poi")});
       },
       "p1", "", "DIM0"},
      {"first of two equal ids",
       [](json::Json& p) {
         // The appended entry has the same id but another folder, so the result "." shows that the
         // first match is taken.
         p["dimensions"].push_back(dimension(kOverworld, "DIM0/region", "DIM0/entities", "DIM0/poi"));
       },
       "p1", "", "."},
      {"sub-folder",
       [](json::Json& p) { p["dimensions"][0] = dimension(kOverworld, "DIM-1/region", "DIM-1/entities", "DIM-1/poi"); },
       "p1", "", "DIM-1"},
      {"dot components and separators",
       [](json::Json& p) { p["dimensions"][0] = dimension(kOverworld, "./region/", "entities/.", "./poi"); }, "p1", "",
       "."},
      {"regionRoot missing before entityRoot",
       [](json::Json& p) {
         // Both roots are unusable here, and regionRoot is the one reported.
         p["dimensions"][0]["regionRoot"] = 1;
         p["dimensions"][0].erase("entityRoot");
       },
       "p1", "managed regionRoot missing", ""},
      {"entityRoot missing", [](json::Json& p) { p["dimensions"][0].erase("entityRoot"); }, "p1",
       "managed entityRoot missing", ""},
      {"poiRoot missing", [](json::Json& p) { p["dimensions"][0]["poiRoot"] = nullptr; }, "p1",
       "managed poiRoot missing", ""},
      {"climbing regionRoot", [](json::Json& p) { p["dimensions"][0]["regionRoot"] = "../other/region"; }, "p1",
       kEscaped, ""},
      {"climbing with a backslash", [](json::Json& p) { p["dimensions"][0]["poiRoot"] = "..\\poi"; }, "p1", kEscaped,
       ""},
      {"absolute regionRoot", [](json::Json& p) { p["dimensions"][0]["regionRoot"] = "/tmp/region"; }, "p1", kEscaped,
       ""},
      {"capital Region", [](json::Json& p) { p["dimensions"][0]["regionRoot"] = "Region"; }, "p1", kSiblings, ""},
      {"other region name", [](json::Json& p) { p["dimensions"][0]["regionRoot"] = "regions"; }, "p1", kSiblings, ""},
      {"entities below another folder", [](json::Json& p) { p["dimensions"][0]["entityRoot"] = "DIM-1/entities"; },
       "p1", kSiblings, ""},
      {"poi misnamed", [](json::Json& p) { p["dimensions"][0]["poiRoot"] = "pois"; }, "p1", kSiblings, ""},
      {"region root is the file-system root",
       [](json::Json& p) {
         // Joining "/" with "." gives the file-system root as region root. The dimension folder is
         // the parent of the region root, and here there is none.
         p["worldRoot"] = "/";
         p["dimensions"][0] = dimension(kOverworld, ".", "entities", "poi");
       },
       "p1", "managed region root has no parent", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagedWorldFixture fixture;
    // The edit has to come before save, because resolution reads the stored document and not this
    // object.
    c.edit(fixture.profile);
    fixture.save();
    // The fixture's profile is looked up as "p1", so the longest allowed id needs a document of
    // its own. The 97-character id needs none, since it is refused for its length.
    if (c.profile_id == id96) {
      ASSERT_TRUE(save_pregen_document(fixture.app, PregenDocumentKind::managed_world, id96, fixture.profile));
    }
    // The dimension asked for is the same in every case, so the unregistered case renames the
    // stored entry instead.
    auto resolved = resolve_managed_dimension(fixture.app, c.profile_id, kOverworld);
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->world_root, fixture.world);
    // Paths compare component by component, so world / "." would not equal world. The "." case
    // therefore needs the plain folder.
    EXPECT_EQ(resolved->dimension_folder, c.expected_folder == "." ? fixture.world : fixture.world / c.expected_folder);
    // The stored document comes back with its members sorted; compare values.
    EXPECT_EQ(json::SortedJson::parse(json::dump_compact(resolved->profile)),
              json::SortedJson::parse(json::dump_compact(fixture.profile)));
  }
}

TEST(ChunkDimension, UnsafeIdIsRefusedBeforeAnyFileIsRead) {
  vrl::testing::TempDir dir;
  // A store folder that cannot be read would fail the load; the id check comes first.
  const fs::path missing = dir.path() / "no-such-folder";
  // The id would climb out of the store folder if it were used as a path component.
  auto resolved = resolve_managed_dimension(missing, "../p1", kOverworld);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "operation id must be path-safe");
}

TEST(ChunkDimension, JoinUnderRoot) {
  struct Case {
    const char* relative;
    bool escapes;
  };
  // Any ".." component is refused, even in "a/../b", which would stay below the root. Backslashes
  // count as separators and a drive prefix such as "C:" is refused, also on systems where both are
  // ordinary file name characters. An empty path is accepted.
  const Case cases[] = {{"region", false}, {"./a/./b", false}, {"", false},        {"..", true},      {"a/../b", true},
                        {"/abs", true},    {"\\abs", true},    {"C:region", true}, {"a\\..\\b", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    auto joined = resolve_under_managed_root("/root", c.relative);
    if (c.escapes) {
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error(), kEscaped);
    } else {
      ASSERT_TRUE(joined);
      // The join keeps "." components as written: "./a/./b" becomes /root/./a/./b. Callers that
      // compare or split the result have to normalize it themselves.
      EXPECT_EQ(*joined, fs::path("/root") / c.relative);
    }
  }
}

TEST(ChunkDimension, ConfigDirFollowsXdgAndPackagesLieBelowIt) {
  vrl::testing::TempDir dir;
  // Pointing the configuration home at the temporary folder keeps the expected path independent of
  // the machine's own settings.
  vrl::testing::ScopedEnv config_home("XDG_CONFIG_HOME", dir.path().string());
  auto folder = resolve_chunk_config_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, dir.path() / "veyra.relief-lab");
  // The profile id comes before the operation id, so equal operation ids under different profiles
  // get separate folders.
  EXPECT_EQ(operation_package_folder(*folder, "p1", "op-1"),
            dir.path() / "veyra.relief-lab" / "chunk-operations" / "p1" / "op-1");
}

}  // namespace
}  // namespace vrl::pregen
