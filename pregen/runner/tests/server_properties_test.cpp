#include "pregen/runner/server_properties.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/other_account.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using vrl::testing::Account;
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

struct Owned {
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool operator==(const Owned&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owned& owned) {
  return out << owned.owner << ":" << owned.group << " " << std::oct << owned.mode << std::dec;
}

void give(const fs::path& path, const Owned& owned) {
  ASSERT_EQ(::chown(path.c_str(), owned.owner, owned.group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), owned.mode), 0) << path;
}

// A rewrite leaves the file whose it was: its owner, its group and its bits.
// Where the program's user may give the replacement that owner and group it
// replaces the file whole (a stop leaves the old or the new text); where it
// may not (another account's file it writes through a shared group) the text
// goes into the file itself, as into a file that user could only write.
TEST(ServerProperties, ARewriteKeepsTheFilesOwnerAndGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other accounts, and a program run as another user, need root to arrange";
  }
  constexpr uid_t kAccount = 65534;    // another account: nobody
  constexpr uid_t kUser = 4242;        // the program's ordinary user
  constexpr gid_t kUserGroup = 4242;   // its primary group
  constexpr gid_t kUsers = 100;        // a group it shares with others
  constexpr gid_t kOtherGroup = 4343;  // a group it is not in
  const Account root{0, 0, {0}};
  const Account user{kUser, kUserGroup, {kUserGroup, kUsers}};
  enum class Outcome { replaced, written_in_place, refused };
  struct Case {
    const char* what;
    Account runs_as;
    Owned folder;
    std::optional<Owned> found;  // none: no file yet
    Owned after;
    Outcome outcome;
    const char* message = "ok";
  };
  const Case cases[] = {
      {"root, another account's file in a shared group",
       root,
       {0, 0, 0755},
       Owned{kAccount, kUsers, 0660},
       {kAccount, kUsers, 0660},
       Outcome::replaced},
      {"a group member, root's file shared through the group",
       user,
       {0, kUsers, 0775},
       Owned{0, kUsers, 0660},
       {0, kUsers, 0660},
       Outcome::written_in_place},
      {"its own file in another of its groups",
       user,
       {kUser, kUserGroup, 0755},
       Owned{kUser, kUsers, 0664},
       {kUser, kUsers, 0664},
       Outcome::replaced},
      {"its own private file",
       user,
       {kUser, kUserGroup, 0755},
       Owned{kUser, kUserGroup, 0600},
       {kUser, kUserGroup, 0600},
       Outcome::replaced},
      {"its own file in a group it is not in",
       user,
       {kUser, kUserGroup, 0755},
       Owned{kUser, kOtherGroup, 0640},
       {kUser, kOtherGroup, 0640},
       Outcome::written_in_place},
      {"a group member, root's file the group may only read",
       user,
       {0, kUsers, 0775},
       Owned{0, kUsers, 0640},
       {0, kUsers, 0640},
       Outcome::refused,
       "could not write server.properties: Permission denied"},
      {"no file yet", user, {kUser, kUserGroup, 0755}, std::nullopt, {kUser, kUserGroup, 0644}, Outcome::replaced},
  };
  ScopedUmask scoped(0022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path server = dir.path() / "server";
    const fs::path file = server / "server.properties";
    fs::create_directory(server);
    const std::string before = "motd=shared\nrcon.password=secret\n";
    struct stat found {};
    if (c.found) {
      write_file(file, before);
      give(file, *c.found);
      ASSERT_EQ(::stat(file.c_str(), &found), 0);
    }
    give(server, c.folder);
    const auto answer = vrl::testing::answer_as(c.runs_as, [&] {
      const Status status = write_server_properties(server);
      return status ? std::string("ok") : status.error();
    });
    ASSERT_TRUE(answer) << "the child could not become the account";
    EXPECT_EQ(*answer, c.message);
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    EXPECT_EQ((Owned{written.st_uid, written.st_gid, written.st_mode & 07777}), c.after);
    const bool same_file = c.found && written.st_ino == found.st_ino;
    EXPECT_EQ(same_file, c.outcome != Outcome::replaced);
    EXPECT_EQ(read_file(file), c.outcome == Outcome::refused ? before : (c.found ? before : "") + kSettings);
    EXPECT_EQ(std::distance(fs::directory_iterator(server), fs::directory_iterator()), 1) << "a leftover beside it";
  }
}

// Given to another account, the replacement still takes its place whole or
// not at all: a stop before the rename leaves the old text as it was, whose it
// was, and the next rewrite clears what the stop left.
TEST(ServerProperties, AStoppedRewriteForAnotherAccountLeavesTheOldTextWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another account needs root to arrange";
  const Owned account{65534, 100, 0660};
  TempDir dir;
  const fs::path file = dir.path() / "server.properties";
  write_file(file, "motd=x\n");
  give(file, account);
  {
    shell::ScopedDurableInterruption crash(
        [](shell::DurablePoint at) { return at == shell::DurablePoint::temp_written; });
    EXPECT_FALSE(write_server_properties(dir.path()));
  }
  struct stat kept {};
  ASSERT_EQ(::stat(file.c_str(), &kept), 0);
  EXPECT_EQ((Owned{kept.st_uid, kept.st_gid, kept.st_mode & 07777}), account);
  EXPECT_EQ(read_file(file), "motd=x\n");
  ASSERT_TRUE(write_server_properties(dir.path()));
  EXPECT_EQ(read_file(file), std::string("motd=x\n") + kSettings);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a leftover beside it";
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
