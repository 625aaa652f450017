#include "pregen/documents/java_runtime_search.h"

#include <gtest/gtest.h>

#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using vrl::testing::TempDir;

// Folders of one temporary root: "jdk" holds bin/java; "usr/bin" an
// executable java; "plain" a java that may not be run; "folder" a folder
// named java; "relative" an executable java named by a relative PATH entry.
struct JavaCase {
  const char* name;
  std::optional<std::string> java_home{};  // under the root
  std::optional<std::string> path{};       // ":"-separated, "@" stands for the root
  std::optional<std::string> found{};      // under the root
};

TEST(JavaRuntimeSearch, JavaHomeFirstThenTheFirstRunnableJavaOnPath) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "jdk" / "bin" / "java", "#!");
  write_file(root / "usr" / "bin" / "java", "#!");
  fs::permissions(root / "usr" / "bin" / "java", fs::perms::owner_all);
  write_file(root / "plain" / "java", "#!");
  fs::permissions(root / "plain" / "java", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(root / "folder" / "java");

  const JavaCase cases[] = {
      {.name = "JAVA_HOME's bin/java", .java_home = "jdk", .path = "@/usr/bin", .found = "jdk/bin/java"},
      {.name = "JAVA_HOME without bin/java falls back to PATH",
       .java_home = "plain",
       .path = "@/usr/bin",
       .found = "usr/bin/java"},
      {.name = "PATH without JAVA_HOME", .path = "@/usr/bin", .found = "usr/bin/java"},
      {.name = "empty, relative, not runnable and folder entries are passed over",
       .path = ":usr/bin:@/plain:@/folder:@/none:@/usr/bin",
       .found = "usr/bin/java"},
      {.name = "no java anywhere", .java_home = "none", .path = "@/plain:@/folder"},
      {.name = "neither variable set"},
  };
  for (const JavaCase& c : cases) {
    JavaSearchEnvironment environment;
    if (c.java_home) environment.java_home = (root / *c.java_home).string();
    if (c.path) {
      std::string path = *c.path;
      for (auto at = path.find('@'); at != std::string::npos; at = path.find('@', at)) {
        path.replace(at, 1, root.string());
        at += root.string().size();
      }
      environment.path = path;
    }
    const auto found = find_java_runtime(environment);
    if (!c.found) {
      EXPECT_FALSE(found) << c.name << ": " << found->string();
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(*found, root / *c.found) << c.name;
  }
}

}  // namespace
}  // namespace vrl::pregen
