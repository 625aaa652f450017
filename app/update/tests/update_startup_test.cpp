// The three start-up switches of a freshly installed program and the
// confirmation file the updater bootstrap waits for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/update/update_startup.h"
#include "platform/test_support/test_support.h"

namespace vrl::update {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A file that cannot be opened reads as an empty string, so a missing confirmation shows up as a
// failed comparison with the expected text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each switch is looked up on its own and takes the next argument as its value, whatever that is.
// In the case with a doubled "--update-version", the session takes argument 2; the version search
// also stops at argument 2, since a value already taken is not skipped, and takes argument 3. Both
// therefore read "--update-version", and "1.0.0-beta.3" is ignored.
TEST(UpdateStartup, ReadsTheSwitchesWhereverTheyStand) {
  struct Case {
    std::string name;
    Args command_line;
    // Empty when the switches must be rejected as a whole: one missing switch, or one without a
    // value, discards the other two.
    std::optional<UpdateStartupArgs> expected;
  } cases[] = {
      {"in order",
       {"vrl", "--update-session", "4242-1", "--update-version", "1.0.0-beta.3", "--update-confirmation", "/c.txt"},
       UpdateStartupArgs{"4242-1", "1.0.0-beta.3", "/c.txt"}},
      {"any order among other arguments",
       {"vrl", "--no-window", "--update-confirmation", "/c.txt", "--port", "0", "--update-version", "1.0.0-beta.3",
        "--update-session", "4242-1"},
       UpdateStartupArgs{"4242-1", "1.0.0-beta.3", "/c.txt"}},
      {"the first occurrence wins",
       {"vrl", "--update-session", "first", "--update-version", "1.0.0-beta.3", "--update-session", "second",
        "--update-confirmation", "/c.txt", "--update-version", "9.9.9"},
       UpdateStartupArgs{"first", "1.0.0-beta.3", "/c.txt"}},
      {"a value that looks like a switch is still the value",
       {"vrl", "--update-session", "--update-version", "--update-version", "1.0.0-beta.3", "--update-confirmation",
        "/c.txt"},
       UpdateStartupArgs{"--update-version", "--update-version", "/c.txt"}},
      {"the confirmation switch last, without a value",
       {"vrl", "--update-session", "4242-1", "--update-version", "1.0.0-beta.3", "--update-confirmation"},
       std::nullopt},
      {"only two of the three",
       {"vrl", "--update-session", "4242-1", "--update-version", "1.0.0-beta.3"},
       std::nullopt},
      {"switches differ in case",
       {"vrl", "--Update-Session", "4242-1", "--update-version", "1.0.0-beta.3", "--update-confirmation", "/c.txt"},
       std::nullopt},
      {"none", {"vrl", "--no-window"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_update_startup_args(c.command_line);
    // Must come before the field checks: once both sides agree on presence, a parsed result
    // guarantees that `expected` may be dereferenced. When both are empty there is nothing more to
    // compare.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->session_id, c.expected->session_id);
    EXPECT_EQ(parsed->version, c.expected->version);
    EXPECT_EQ(parsed->confirmation_path, c.expected->confirmation_path);
  }
}

// The steps share one confirmation path and their order matters: the refusals run first and must
// leave it absent, because the successful confirmation needs to create the file itself.
TEST(UpdateStartup, ConfirmsOnceForThisSessionAndBuild) {
  vrl::testing::TempDir dir;
  const fs::path confirmation = dir.path() / "startup-confirmed.txt";
  const Args started = {"vrl",          "--update-session",      "4242-1765843200000", "--update-version",
                        "1.0.0-beta.3", "--update-confirmation", confirmation.string()};

  // A command line without the switches is an ordinary start and gets its own error, before any
  // identity is compared.
  auto not_updated = check_update_startup({"vrl"}, "4242-1765843200000", "1.0.0-beta.3");
  ASSERT_FALSE(not_updated);
  EXPECT_EQ(not_updated.error(), "VRL was not started by an update transaction");

  // Each pair gets one half wrong, first the session and then the version, so a check that
  // compared only one of them would let a pair through. The error is the same for both.
  for (const auto& [session, version] :
       {std::pair{"4242-1", "1.0.0-beta.3"}, std::pair{"4242-1765843200000", "1.0.0-beta.4"}}) {
    auto other = check_update_startup(started, session, version);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Update startup identity does not match this VRL build");
  }
  // A file left by a refused attempt would already count as existing and make the valid
  // confirmation below fail.
  EXPECT_FALSE(fs::exists(confirmation));

  ASSERT_TRUE(check_update_startup(started, "4242-1765843200000", "1.0.0-beta.3"));
  // The content is session and version joined by a colon, with no newline at the end; the
  // comparison is exact.
  EXPECT_EQ(read_file(confirmation), "4242-1765843200000:1.0.0-beta.3");

  // A reloaded page confirms again: the first file stays as it was.
  auto again = check_update_startup(started, "4242-1765843200000", "1.0.0-beta.3");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("Refusing to overwrite " + confirmation.string() + ": ")) << again.error();
  // The repeat is reported as an error although the start-up was confirmed, so a caller must not
  // take this failure to mean that the confirmation is absent.
  EXPECT_EQ(read_file(confirmation), "4242-1765843200000:1.0.0-beta.3");
}

}  // namespace
}  // namespace vrl::update
