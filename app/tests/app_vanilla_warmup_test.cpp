// The start-up parse of the carried vanilla data the page will install first.
#include "app/vanilla_warmup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/sources/vanilla_resources.h"
#include "worldgen_core/sources/tests/carried_archive_reads.h"

namespace vrl::app {
namespace {

// Checks which Minecraft version is chosen from the saved settings, and that parsing that
// version's archive at start-up spares the first later request the read. A missing, mistyped or
// misplaced setting gives "1_21_1". The warm-up test follows the work through a shared count of
// archive reads.
TEST(SettingsMinecraftVersion, TheMapsVersionElseThePagesDefault) {
  struct Case {
    const char* document;  // nullptr: no settings file
    const char* version;
  } cases[] = {
      {nullptr, "1_21_1"},
      {R"({"settings":{"map":{"minecraftVersion":"1_20_4"}}})", "1_20_4"},
      {R"({"settings":{"map":{"minecraftVersion":7}}})", "1_21_1"},
      {R"({"settings":{"map":{}}})", "1_21_1"},
      {R"({"settings":{"map":[]}})", "1_21_1"},
      {R"({"settings":[]})", "1_21_1"},
      {R"([])", "1_21_1"},
  };
  for (const auto& c : cases) {
    if (c.document == nullptr) {
      EXPECT_EQ(settings_minecraft_version(nullptr), c.version);
      continue;
    }
    auto document = json::parse_sorted(c.document);
    ASSERT_TRUE(document.has_value()) << c.document;
    EXPECT_EQ(settings_minecraft_version(&*document), c.version) << c.document;
  }
}

TEST(WarmVanillaResources, ParsesTheSavedVersionSoTheFirstInstallReadsNothing) {
  vrl::testing::TempDir dir;
  // The temporary stream closes at the end of this statement, so the settings are fully on disk
  // before the warm-up looks for them.
  std::ofstream(dir.path() / "vrl-settings.json") << R"({"settings":{"map":{"minecraftVersion":"1_20_4"}}})";
  shell::BlockingPool pool{1};
  // The count may not start at zero, so the checks compare against this reading.
  const std::uint64_t before = wg::carried_version_archive_reads();
  warm_vanilla_resources(pool, dir.path());
  ASSERT_TRUE(vrl::testing::wait_until("the warm-up to read the version's archive",
                                       [&] { return wg::carried_version_archive_reads() != before; }));
  ASSERT_EQ(wg::carried_version_archive_reads(), before + 1);
  ASSERT_TRUE(wg::shared_vanilla_preview_resources("1_20_4").has_value());
  // Still one read: the request was answered from what the warm-up had parsed.
  EXPECT_EQ(wg::carried_version_archive_reads(), before + 1);
}

}  // namespace
}  // namespace vrl::app
