/*
 * Checks how a profile path leads to the game version, loader and loader version it runs on. The
 * first test puts a pack file at different heights above a start path and asks find_mmc_pack for
 * it. The second writes one pack text after another to a single path and compares both the
 * identity and the optional warning that read_runtime_identity returns. The reader also accepts an
 * absent path, which is what the finder gives when it finds nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/runtime_identity.h"

namespace vrl::profiles {
namespace {

namespace fs = std::filesystem;
using vrl::testing::write_text;

constexpr const char* kPack =
    R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},{"uid":"net.neoforged","version":"47.1.3"}],"formatVersion":1})";

// The search covers the starting folder and three folders above it. From i1/i2/i3/i4/game it
// reaches i4, i3 and i2, so a pack in i1 is not found. From game/mods/x.jar it starts at mods, and
// i3 is the last folder reached.
TEST(RuntimeIdentity, FindsThePackFileUpToThreeAncestors) {
  vrl::testing::TempDir temp;
  const fs::path deep = temp.path() / "i1/i2/i3/i4/game";
  fs::create_directories(deep / "mods");
  struct Case {
    const char* where;  // the folder holding mmc-pack.json, below temp
    const char* start;  // the profile path, below temp
    bool found;
  };
  const std::vector<Case> cases = {
      {"i1/i2/i3/i4/game", "i1/i2/i3/i4/game", true},
      {"i1/i2/i3/i4", "i1/i2/i3/i4/game", true},
      {"i1/i2", "i1/i2/i3/i4/game", true},
      {"i1", "i1/i2/i3/i4/game", false},                          // four levels above the start
      {"i1/i2/i3/i4/game", "i1/i2/i3/i4/game/mods/x.jar", true},  // a file starts at its folder
      {"i1/i2/i3", "i1/i2/i3/i4/game/mods/x.jar", true},
      {"i1/i2", "i1/i2/i3/i4/game/mods/x.jar", false},
  };
  write_text(deep / "mods/x.jar", "jar");
  for (const auto& test : cases) {
    const fs::path pack = temp.path() / test.where / "mmc-pack.json";
    write_text(pack, kPack);
    auto found = find_mmc_pack(temp.path() / test.start);
    EXPECT_EQ(found, test.found ? std::optional<fs::path>(pack) : std::nullopt) << test.where << " " << test.start;
    // A pack left behind would answer later cases: the one in i2 would be found by the case that
    // expects nothing from i1.
    fs::remove(pack);
  }
  // A folder of that name is passed over for the next ancestor.
  fs::create_directories(deep / "mmc-pack.json");
  write_text(temp.path() / "i1/i2/i3/i4/mmc-pack.json", kPack);
  EXPECT_EQ(find_mmc_pack(deep), temp.path() / "i1/i2/i3/i4/mmc-pack.json");
  EXPECT_EQ(find_mmc_pack("lonely.jar"), std::nullopt);
}

TEST(RuntimeIdentity, ReadsTheComponents) {
  struct Case {
    const char* name;
    std::string content;
    NativeRuntimeIdentity identity;
    // True where the text does not parse as JSON. Valid JSON of an unexpected shape gives the
    // defaults without a warning.
    bool warns;
  };
  const NativeRuntimeIdentity defaults{"1.21.1", "neoforge", "unknown"};
  // A component counts only if its version is text: of two net.minecraft entries with versions 5
  // and "1.19.2", the second is taken. A part with no usable component keeps its default.
  const std::vector<Case> cases = {
      {"both components", kPack, {"1.20.1", "neoforge", "47.1.3"}, false},
      {"first minecraft without a text version",
       R"({"components":[{"uid":"net.minecraft","version":5},{"uid":"net.minecraft","version":"1.19.2"}]})",
       {"1.19.2", "neoforge", "unknown"},
       false},
      {"another loader", R"({"components":[{"uid":"net.fabricmc.fabric-loader","version":"0.15.0"}]})", defaults,
       false},
      {"upper-case uid", R"({"components":[{"uid":"NET.MINECRAFT","version":"1.20"}]})", defaults, false},
      {"version kept untrimmed and empty",
       R"({"components":[{"uid":"net.minecraft","version":" 1.20 "},
        {"uid":"net.neoforged","version":""}]})",
       {" 1.20 ", "neoforge", ""},
       false},
      {"elements that are not objects", R"({"components":[1,"net.minecraft",null]})", defaults, false},
      {"components not an array", R"({"components":{"uid":"net.minecraft"}})", defaults, false},
      {"array at the top", R"([{"uid":"net.minecraft","version":"1.20"}])", defaults, false},
      {"truncated", R"({"components":[{"uid":"net.minecraft")", defaults, true},
      {"byte-order mark", std::string("\xEF\xBB\xBF") + kPack, defaults, true},
      {"comment", std::string("// pack\n") + kPack, defaults, true},
      {"not UTF-8", std::string(R"({"components":[],"name":")") + "\xff\"}", defaults, true},
      {"empty", "", defaults, true},
  };
  vrl::testing::TempDir temp;
  const fs::path pack = temp.path() / "mmc-pack.json";
  for (const auto& test : cases) {
    write_text(pack, test.content);
    RuntimeIdentityRead read = read_runtime_identity(pack);
    EXPECT_EQ(read.identity, test.identity) << test.name;
    EXPECT_EQ(read.warning,
              test.warns ? std::optional<std::string>("Could not parse runtime identity from " + pack.string() + ".")
                         : std::nullopt)
        << test.name;
  }
  // No path at all is not a failure, so there is no warning; a path that cannot be read does give
  // one.
  EXPECT_EQ(read_runtime_identity(std::nullopt).identity, defaults);
  EXPECT_EQ(read_runtime_identity(std::nullopt).warning, std::nullopt);
  // A pack file that vanished between finding and reading.
  EXPECT_TRUE(read_runtime_identity(temp.path() / "gone.json").warning.has_value());
}

}  // namespace
}  // namespace vrl::profiles
