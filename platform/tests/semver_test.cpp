// Version order as the update check needs it: SemVer 2.0.0 precedence, with
// build metadata deciding ties, and the texts that are not versions.
#include "platform/semver.h"

#include <gtest/gtest.h>

#include <string>

namespace vrl {
namespace {

SemVer parsed(const std::string& text) {
  auto version = parse_semver(text);
  EXPECT_TRUE(version) << text << ": " << version.error();
  return version ? *version : SemVer{};
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  // Each pair: the first orders strictly before the second.
  struct Case {
    const char* older;
    const char* newer;
  } cases[] = {
      {"1.0.0-beta.3", "1.0.0-beta.10"},  // numeric identifiers as numbers
      {"1.0.0-rc.1", "1.0.0"},            // a pre-release before its release
      {"1.0.0-beta.3", "1.0.0"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric before alphanumeric
      {"1.0.0-1", "1.0.0-a"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},    // the shorter list that is a prefix first
      {"1.0.0-Beta", "1.0.0-alpha"},       // ASCII order: upper case first
      {"1.0.0-beta.3", "1.0.0-beta.3+1"},  // build metadata decides a tie
      {"1.0.0+1", "1.0.0+2"},
      {"1.0.0+2", "1.0.0+10"},
      {"1.0.0+9", "1.0.0+a"},
      {"1.0.0-beta.2", "1.0.0-beta.3"},
      {"0.9.9", "1.0.0-alpha"},
      {"1.9.0", "1.10.0"},
      {"1.0.9", "1.0.10"},
      {"1.0.0-beta.3+zzz", "1.0.0-beta.4"},  // precedence before build metadata
      {"1.0.0", "1.0.1"},
      {"1.0.0-rc.1", "1.0.0+0"},
  };
  for (const auto& c : cases) {
    const SemVer older = parsed(c.older);
    const SemVer newer = parsed(c.newer);
    EXPECT_EQ(semver_order(older, newer), std::strong_ordering::less) << c.older << " < " << c.newer;
    EXPECT_EQ(semver_order(newer, older), std::strong_ordering::greater) << c.newer << " > " << c.older;
  }
}

TEST(SemVer, PrecedenceIgnoresBuildMetadata) {
  EXPECT_EQ(semver_precedence(parsed("1.0.0-beta.3+1"), parsed("1.0.0-beta.3")), std::strong_ordering::equal);
  EXPECT_EQ(semver_order(parsed("1.0.0-beta.3+1"), parsed("1.0.0-beta.3+1")), std::strong_ordering::equal);
  EXPECT_EQ(semver_order(parsed("1.0.0-beta.3"), parsed("1.0.0-beta.3")), std::strong_ordering::equal);
}

TEST(SemVer, ReadsEveryPart) {
  const SemVer version = parsed("12.0.345-rc.1.x-y+build.007");
  EXPECT_EQ(version.major, 12u);
  EXPECT_EQ(version.minor, 0u);
  EXPECT_EQ(version.patch, 345u);
  EXPECT_EQ(version.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "007"}));
}

TEST(SemVer, RefusesTextsThatAreNotVersions) {
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"", "empty version text"},
      {"1.0", "version needs major, minor and patch numbers"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.00.0", "invalid leading zero in minor version number"},
      {"1.0.00", "invalid leading zero in patch version number"},
      {"1.0.0-beta.03", "invalid leading zero in pre-release identifier"},
      {"1.0.0-", "empty identifier in pre-release"},
      {"1.0.0-beta..3", "empty identifier in pre-release"},
      {"1.0.0+", "empty identifier in build metadata"},
      {"1.0.0+a..b", "empty identifier in build metadata"},
      {"1..0", "empty minor version number"},
      {"v1.0.0", "unexpected character in major version number"},
      {"1.0.0.0", "unexpected character in patch version number"},
      {"1.0.0-beta_3", "unexpected character in pre-release"},
      {" 1.0.0", "unexpected character in major version number"},
      {"18446744073709551616.0.0", "major version number is too large"},
  };
  for (const auto& c : cases) {
    auto version = parse_semver(c.text);
    ASSERT_FALSE(version) << c.text;
    EXPECT_EQ(version.error(), c.fault) << c.text;
  }
  // Build metadata may carry leading zeros.
  EXPECT_TRUE(parse_semver("1.0.0+001"));
}

}  // namespace
}  // namespace vrl
