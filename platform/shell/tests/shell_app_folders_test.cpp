#include "platform/shell/app_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

namespace fs = std::filesystem;

using vrl::testing::ScopedEnv;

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

}  // namespace
}  // namespace vrl::shell
