/*
 * Checks where the settings, data and download folders resolve to. Each test points HOME at a
 * fresh temporary folder, sets the XDG variables or the user-dirs file for one row of a table,
 * then calls a resolver and compares the path. The environment belongs to the whole process, so
 * the overrides must stand before the call.
 */
#include "platform/shell/app_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;

using vrl::testing::ScopedEnv;

// The roaming folder lies below the configuration base and the local one below the data base, each
// with its own fallback under HOME.
TEST(AppFolders, FollowTheXdgBaseDirectories) {
  vrl::testing::TempDir home;
  std::string h = home.path().string();
  struct Case {
    std::optional<std::string> config, data;
    std::string roaming, local;
  } cases[] = {
      {h + "/cfg", h + "/dat", h + "/cfg/veyra.relief-lab", h + "/dat/veyra.relief-lab"},
      {std::nullopt, std::nullopt, h + "/.config/veyra.relief-lab", h + "/.local/share/veyra.relief-lab"},
      // Empty or relative values are ignored, as the XDG rules say.
      {"", "relative/data", h + "/.config/veyra.relief-lab", h + "/.local/share/veyra.relief-lab"},
  };
  ScopedEnv set_home("HOME", h);
  for (const auto& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv data("XDG_DATA_HOME", c.data);
    auto roaming = roaming_application_folder();
    auto local = local_application_folder();
    ASSERT_TRUE(roaming && local);
    EXPECT_EQ(roaming->string(), c.roaming);
    EXPECT_EQ(local->string(), c.local);
  }
  // Resolving creates nothing.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(AppFolders, DownloadsFollowTheUserDirsFileElseHomeDownloads) {
  vrl::testing::TempDir home;
  const std::string h = home.path().string();
  ScopedEnv set_home("HOME", h);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  struct Case {
    std::optional<std::string> user_dirs;  // the file's text; none: no file
    std::string downloads;
  } cases[] = {
      {std::nullopt, h + "/Downloads"},
      {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", h + "/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/srv/drop\"\n", "/srv/drop"},
      // Only the two documented forms: anything else falls back.
      {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$(touch x)\"\n", h + "/Downloads"},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", h + "/Downloads"},
  };
  for (const auto& c : cases) {
    // Each row starts without the folder, so a row with no file really has none, wherever it
    // stands in the table.
    fs::remove_all(home.path() / ".config");
    if (c.user_dirs) {
      fs::create_directories(home.path() / ".config");
      std::ofstream(home.path() / ".config" / "user-dirs.dirs") << *c.user_dirs;
    }
    auto downloads = downloads_folder();
    ASSERT_TRUE(downloads) << downloads.error();
    EXPECT_EQ(downloads->string(), c.downloads);
  }
  // Four of the six rows answer with this path, yet asking for it must not create it.
  EXPECT_FALSE(fs::exists(home.path() / "Downloads"));
}

}  // namespace
}  // namespace vrl::shell
