#include "pregen/runner/server_properties.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using vrl::testing::read_file;
using vrl::testing::TempDir;

constexpr char kSettings[] =
    "max-tick-time=-1\nsync-chunk-writes=false\nonline-mode=false\nview-distance=10\n"
    "simulation-distance=4\nserver-ip=127.0.0.1\n";

TEST(ServerProperties, Cases) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no file
    std::string after;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, kSettings},
      {"spaced value in place", "motd=x\nview-distance = 32\nlevel-name=world\n",
       "motd=x\nview-distance=10\nlevel-name=world\nmax-tick-time=-1\nsync-chunk-writes=false\n"
       "online-mode=false\nsimulation-distance=4\nserver-ip=127.0.0.1\n"},
      {"key without =", "online-mode\n",
       "online-mode=false\nmax-tick-time=-1\nsync-chunk-writes=false\nview-distance=10\nsimulation-distance=4\n"
       "server-ip=127.0.0.1\n"},
      {"comment never matches", "#online-mode=true\n", std::string("#online-mode=true\n") + kSettings},
      {"other letter case", "Online-Mode=true\n", std::string("Online-Mode=true\n") + kSettings},
      {"only the first of two", "view-distance=12\nview-distance=12\n",
       "view-distance=10\nview-distance=12\nmax-tick-time=-1\nsync-chunk-writes=false\nonline-mode=false\n"
       "simulation-distance=4\nserver-ip=127.0.0.1\n"},
      {"carriage returns", "motd=a b\r\nserver-ip=0.0.0.0\r\n",
       "motd=a b\nserver-ip=127.0.0.1\nmax-tick-time=-1\nsync-chunk-writes=false\nonline-mode=false\n"
       "view-distance=10\nsimulation-distance=4\n"},
      {"two final line feeds", "motd=x\n\n", std::string("motd=x\n\n") + kSettings},
      {"not UTF-8 keeps its bytes", "motd=\xE9t\xE9\r\nonline-mode=true\n",
       "motd=\xE9t\xE9\nonline-mode=false\nmax-tick-time=-1\nsync-chunk-writes=false\nview-distance=10\n"
       "simulation-distance=4\nserver-ip=127.0.0.1\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.before) write_file(dir.path() / "server.properties", *c.before);
    ASSERT_TRUE(write_server_properties(dir.path())) << c.what;
    const std::string first = read_file(dir.path() / "server.properties");
    EXPECT_EQ(first, c.after) << c.what;
    ASSERT_TRUE(write_server_properties(dir.path())) << c.what;
    EXPECT_EQ(read_file(dir.path() / "server.properties"), first) << c.what << ": a second run changed it";
    EXPECT_FALSE(fs::exists(dir.path() / "server.properties.tmp")) << c.what;
  }
}

// The program's umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// The file holds rcon.password: a rewrite never widens who may read it, and
// one shared with a group keeps its group write. Exactly its read, write and
// execute bits, whatever the umask; never its set-id or sticky bits.
TEST(ServerProperties, ARewriteKeepsExactlyThePermissionBitsTheFileHad) {
  struct Case {
    unsigned found;
    unsigned written;
  };
  const Case cases[] = {
      {0664, 0664},  {0660, 0660},  {0600, 0600},  {0640, 0640},  {0400, 0400},  {0777, 0777},
      {06777, 0777}, {06755, 0755}, {04600, 0600}, {02640, 0640}, {01644, 0644},
  };
  for (const mode_t mask : {0022u, 0027u, 0077u, 0002u}) {
    ScopedUmask scoped(mask);
    for (const Case& c : cases) {
      TempDir dir;
      const fs::path file = dir.path() / "server.properties";
      write_file(file, "rcon.password=secret\n");
      ASSERT_EQ(::chmod(file.c_str(), c.found), 0);
      ASSERT_TRUE(write_server_properties(dir.path()));
      struct stat written {};
      ASSERT_EQ(::stat(file.c_str(), &written), 0);
      EXPECT_EQ(written.st_mode & 07777, c.written) << std::oct << "found " << c.found << " under umask " << mask;
      EXPECT_EQ(read_file(file), std::string("rcon.password=secret\n") + kSettings);
    }
  }
}

// A file the program makes anew gets the usual permissions: 0666 less the umask.
TEST(ServerProperties, ANewFilePassesThroughTheUmask) {
  for (const mode_t mask : {0022u, 0027u, 0077u, 0002u}) {
    ScopedUmask scoped(mask);
    TempDir dir;
    ASSERT_TRUE(write_server_properties(dir.path()));
    struct stat written {};
    ASSERT_EQ(::stat((dir.path() / "server.properties").c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0666u & ~mask) << std::oct << "umask " << mask;
  }
}

TEST(ServerProperties, FailuresLeaveTheFileAlone) {
  TempDir dir;
  auto missing = write_server_properties(dir.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not write server.properties: ")) << missing.error();
  fs::create_directory(dir.path() / "server.properties");
  EXPECT_EQ(write_server_properties(dir.path()).error(), "could not write server.properties: Is a directory");
  // A link in its place, even one to itself, is neither read through nor replaced.
  TempDir looped;
  fs::create_symlink("server.properties", looped.path() / "server.properties");
  EXPECT_EQ(write_server_properties(looped.path()).error(),
            "could not write server.properties: refusing to write through the symbolic link " +
                (looped.path() / "server.properties").string());
  EXPECT_TRUE(fs::is_symlink(looped.path() / "server.properties"));
  if (::geteuid() != 0) {
    // An existing file that cannot be read is not replaced.
    TempDir other;
    write_file(other.path() / "server.properties", "motd=keep\n");
    fs::permissions(other.path() / "server.properties", fs::perms::none);
    EXPECT_EQ(write_server_properties(other.path()).error(), "could not write server.properties: Permission denied");
    fs::permissions(other.path() / "server.properties", fs::perms::owner_all);
    EXPECT_EQ(read_file(other.path() / "server.properties"), "motd=keep\n");
  }
}

}  // namespace
}  // namespace vrl::pregen
