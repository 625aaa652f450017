#include "pregen/runner/server_properties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_text.h"
#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/other_account.h"
#include "platform/test_support/posix_acl.h"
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

std::string answer_of(const Status& status) { return status ? std::string("ok") : status.error(); }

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
// execute bits, whatever the umask; never its set-id or sticky bits. A file
// its owner marked read-only is rewritten only by root, who may write it.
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
      const bool writable = ::geteuid() == 0 || (c.found & 0200) != 0;
      EXPECT_EQ(answer_of(write_server_properties(dir.path())),
                writable ? "ok" : "could not write server.properties: Permission denied");
      struct stat written {};
      ASSERT_EQ(::stat(file.c_str(), &written), 0);
      EXPECT_EQ(written.st_mode & 07777, c.written) << std::oct << "found " << c.found << " under umask " << mask;
      EXPECT_EQ(read_file(file), std::string("rcon.password=secret\n") + (writable ? kSettings : ""));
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

constexpr uid_t kAccount = 65534;    // another account: nobody
constexpr uid_t kUser = 4242;        // the program's ordinary user, where root arranges one
constexpr gid_t kUserGroup = 4242;   // its primary group
constexpr gid_t kUsers = 100;        // a group it shares with others
constexpr gid_t kOtherGroup = 4343;  // a group it is not in
const Account kRoot{0, 0, {0}};
const Account kOrdinaryUser{kUser, kUserGroup, {kUserGroup, kUsers}};

// What `check` answers as `account`, or in this process, as the test's own
// account, when none is given.
std::string answer(const std::optional<Account>& account, const std::function<std::string()>& check) {
  if (!account) return check();
  return vrl::testing::answer_as(*account, check).value_or("(the child could not become the account)");
}

// The plain write of the file itself: an open for writing that creates it
// or cuts it, then the text. What a rewrite must end as, whoever runs it.
std::string write_the_file_itself(const fs::path& server, const std::string& text) {
  const int fd = ::open((server / "server.properties").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "could not write server.properties: " + system_text(errno);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  ::close(fd);
  return written ? "ok" : "could not write server.properties: " + system_text(error);
}

std::string shown_bytes(const std::string& bytes) {
  std::ostringstream out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out << c;
    } else {
      out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c) << std::dec;
    }
  }
  return out.str();
}

// All a rewrite may change in a server folder, as text: each entry's kind,
// owner, group, bits, number of names, extended attributes (ACL included)
// and text.
std::string state_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::ostringstream out;
  for (const std::string& name : names) {
    const fs::path path = folder / name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    out << name << (S_ISREG(info.st_mode) ? " file " : " other ")
        << Owned{info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)} << " names " << info.st_nlink;
    std::string list(64 * 1024, '\0');
    const ssize_t listed = ::llistxattr(path.c_str(), list.data(), list.size());
    std::vector<std::string> attributes;
    for (ssize_t at = 0; at < listed;) {
      const std::string attribute(list.c_str() + at);
      at += static_cast<ssize_t>(attribute.size()) + 1;
      attributes.push_back(attribute);
    }
    std::sort(attributes.begin(), attributes.end());
    for (const std::string& attribute : attributes) {
      std::string value(64 * 1024, '\0');
      const ssize_t got = ::lgetxattr(path.c_str(), attribute.c_str(), value.data(), value.size());
      value.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      out << " " << attribute << "=" << shown_bytes(value);
    }
    if (S_ISREG(info.st_mode)) out << " text " << shown_bytes(read_file(path));
    out << "\n";
  }
  return out.str();
}

// A test folder the accounts it runs checks as can reach, whatever the
// mode of TMPDIR and the umask.
fs::path reachable(const TempDir& dir) {
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  return dir.path();
}

constexpr char kBefore[] = "motd=shared\nrcon.password=secret\n";

void put_before(const fs::path& server, const Owned& owned) {
  write_file(server / "server.properties", kBefore);
  give(server / "server.properties", owned);
}

Owned own(mode_t mode) { return {::geteuid(), ::getegid(), mode}; }

// Arrangements the file system may not offer: the errno where it refuses.
int set_user_attribute(const fs::path& path) {
  const std::string value = "server";
  return ::setxattr(path.c_str(), "user.origin", value.data(), value.size(), 0) == 0 ? 0 : errno;
}

using vrl::testing::AclTag;

// A rewrite ends as writing the file itself would: the same answer, the
// same text under every name of the file, and the file keeps its owner,
// group, bits, ACL and attributes, with nothing left beside it. Each row
// runs both in folders arranged alike, as the same account.
TEST(ServerProperties, ARewriteEndsAsWritingTheFileItselfWould) {
  struct Case {
    const char* what;
    bool needs_root;
    std::optional<Account> runs_as;  // none: the test's own account
    // Arranges the server folder (as the test's account); the errno where
    // the file system cannot have what the row needs.
    std::function<int(const fs::path& server)> arrange;
  };
  const std::vector<Case> cases = {
      {"root, another account's file in a shared group", true, kRoot,
       [](const fs::path& server) {
         put_before(server, {kAccount, kUsers, 0660});
         return 0;
       }},
      {"a group member, root's file shared through the group", true, kOrdinaryUser,
       [](const fs::path& server) {
         put_before(server, {0, kUsers, 0660});
         give(server, {0, kUsers, 0775});
         return 0;
       }},
      {"its own file in another of its groups", true, kOrdinaryUser,
       [](const fs::path& server) {
         put_before(server, {kUser, kUsers, 0664});
         give(server, {kUser, kUserGroup, 0755});
         return 0;
       }},
      {"its own private file", true, kOrdinaryUser,
       [](const fs::path& server) {
         put_before(server, {kUser, kUserGroup, 0600});
         give(server, {kUser, kUserGroup, 0755});
         return 0;
       }},
      {"its own file in a group it is not in", true, kOrdinaryUser,
       [](const fs::path& server) {
         put_before(server, {kUser, kOtherGroup, 0640});
         give(server, {kUser, kUserGroup, 0755});
         return 0;
       }},
      {"a group member, root's file the group may only read", true, kOrdinaryUser,
       [](const fs::path& server) {
         put_before(server, {0, kUsers, 0640});
         give(server, {0, kUsers, 0775});
         return 0;
       }},
      {"no file yet", true, kOrdinaryUser,
       [](const fs::path& server) {
         give(server, {kUser, kUserGroup, 0755});
         return 0;
       }},
      {"root, another account's file with a second name", true, kRoot,
       [](const fs::path& server) {
         put_before(server, {kAccount, kUsers, 0660});
         fs::create_hard_link(server / "server.properties", server / "server.properties.shared");
         return 0;
       }},
      {"its own file with a second name", false, std::nullopt,
       [](const fs::path& server) {
         put_before(server, own(0644));
         fs::create_hard_link(server / "server.properties", server / "server.properties.shared");
         return 0;
       }},
      {"its own file with an ACL that lets another account write", false, std::nullopt,
       [](const fs::path& server) {
         put_before(server, own(0640));
         return vrl::testing::set_acl(server / "server.properties", vrl::testing::kAccessAcl,
                                      {{AclTag::user_obj, 6},
                                       {AclTag::user, 6, kAccount},
                                       {AclTag::group_obj, 4},
                                       {AclTag::mask, 6},
                                       {AclTag::other, 0}});
       }},
      {"its own file with a user attribute", false, std::nullopt,
       [](const fs::path& server) {
         put_before(server, own(0644));
         return set_user_attribute(server / "server.properties");
       }},
      {"root, another account's file with a user attribute", true, kRoot,
       [](const fs::path& server) {
         put_before(server, {kAccount, kUsers, 0660});
         return set_user_attribute(server / "server.properties");
       }},
      {"its own private file in a folder with a default ACL", false, std::nullopt,
       [](const fs::path& server) {
         put_before(server, own(0640));
         return vrl::testing::set_acl(server, vrl::testing::kDefaultAcl,
                                      {{AclTag::user_obj, 7},
                                       {AclTag::user, 4, kAccount},
                                       {AclTag::group_obj, 5},
                                       {AclTag::mask, 5},
                                       {AclTag::other, 5}});
       }},
      {"its own file marked read-only", false, std::nullopt,
       [](const fs::path& server) {
         put_before(server, own(0444));
         return 0;
       }},
      {"its own file in a folder it may not write", false, std::nullopt,
       [](const fs::path& server) {
         put_before(server, own(0644));
         give(server, own(0555));
         return 0;
       }},
      {"a group member, root's shared file in a folder it may not write", true, kOrdinaryUser,
       [](const fs::path& server) {
         put_before(server, {0, kUsers, 0660});
         give(server, {0, 0, 0755});
         return 0;
       }},
  };
  const ScopedUmask scoped(0022);
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) {
      std::printf("[ SKIPPED  ] \"%s\": files of other accounts, and a rewrite run as another user, need root\n",
                  c.what);
      continue;
    }
    const TempDir dir(vrl::testing::folder_every_account_reaches());
    const fs::path ours = reachable(dir) / "ours";
    const fs::path theirs = dir.path() / "written-as-the-file-itself";
    fs::create_directory(ours);
    fs::create_directory(theirs);
    const int refused = c.arrange(ours);
    if (refused == ENOTSUP) {
      std::printf("[ SKIPPED  ] \"%s\": the file system of %s keeps no ACLs or attributes\n", c.what,
                  dir.path().c_str());
      continue;
    }
    ASSERT_EQ(refused, 0) << std::strerror(refused);
    ASSERT_EQ(c.arrange(theirs), 0);
    const std::string expected_text = (fs::exists(ours / "server.properties") ? kBefore : "") + std::string(kSettings);

    const std::string our_answer = answer(c.runs_as, [&] { return answer_of(write_server_properties(ours)); });
    const std::string their_answer = answer(c.runs_as, [&] { return write_the_file_itself(theirs, expected_text); });
    EXPECT_EQ(our_answer, their_answer);
    EXPECT_EQ(state_of(ours), state_of(theirs));
    // Read back as root may read a folder the user may not write.
    fs::permissions(ours, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(theirs, fs::perms::owner_all, fs::perm_options::add);
  }
}

// A stop at any step of a rewrite leaves the old text or the new lines (then
// empty ones, where the text went into the file itself and was not yet cut
// to its length), whose it was; the next rewrite ends with the whole new text
// and nothing beside it. Every way a rewrite writes: a replacement, a
// replacement given to another account, and the text written into the file
// itself, after a replacement tried and not made or without one.
TEST(ServerProperties, AStopAtEveryStepLeavesTheOldOrTheNewLinesAndTheNextRewriteClearsUp) {
  // Every setting there, spaced, so the new text is shorter than the old.
  const std::string before =
      "max-tick-time   =   -1\nsync-chunk-writes   =   true\nonline-mode   =   true\nview-distance   =   32\n"
      "simulation-distance   =   12\nserver-ip     =     0.0.0.0\nmotd=x\n";
  const std::string after =
      "max-tick-time=-1\nsync-chunk-writes=false\nonline-mode=false\nview-distance=10\nsimulation-distance=4\n"
      "server-ip=127.0.0.1\nmotd=x\n";
  struct Case {
    const char* what;
    bool needs_root;
    std::optional<Account> runs_as;
    Owned file;        // whose the file is (none: the test's own account)
    bool second_name;  // a hard link beside it
    Owned folder;
  };
  const bool root = ::geteuid() == 0;
  const Owned mine = own(0640);
  const std::vector<Case> cases = {
      {"replaced", false, std::nullopt, mine, false, own(0755)},
      {"written into the file itself: a second name", false, std::nullopt, mine, true, own(0755)},
      {"replaced and given to another account", true, kRoot, {kAccount, kUsers, 0660}, false, {0, 0, 0755}},
      {"written into the file itself after a replacement tried",
       true,
       kOrdinaryUser,
       {0, kUsers, 0660},
       false,
       {0, kUsers, 0775}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) {
      std::printf("[ SKIPPED  ] \"%s\": files of other accounts need root\n", c.what);
      continue;
    }
    int stops = 0;
    for (int stop_at = 0;; ++stop_at) {
      SCOPED_TRACE("stop at point " + std::to_string(stop_at));
      ASSERT_LT(stop_at, 20);
      const TempDir dir(vrl::testing::folder_every_account_reaches());
      const fs::path server = reachable(dir) / "server";
      fs::create_directory(server);
      write_file(server / "server.properties", before);
      give(server / "server.properties", c.file);
      if (c.second_name) fs::create_hard_link(server / "server.properties", server / "server.properties.shared");
      give(server, c.folder);
      const std::string entries_before = state_of(server);
      const std::string stopped = answer(c.runs_as, [&] {
        int seen = 0;
        shell::ScopedDurableInterruption stop([&](shell::DurablePoint) { return seen++ >= stop_at; });
        const std::string answered = answer_of(write_server_properties(server));
        return answered + (seen > stop_at ? " (stopped)" : "");
      });
      const std::string left = read_file(server / "server.properties");
      const bool new_lines_then_empty =
          left.starts_with(after) && left.find_first_not_of('\n', after.size()) == std::string::npos;
      EXPECT_TRUE(left == before || new_lines_then_empty) << shown_bytes(left);
      struct stat kept {};
      ASSERT_EQ(::stat((server / "server.properties").c_str(), &kept), 0);
      EXPECT_EQ((Owned{kept.st_uid, kept.st_gid, kept.st_mode & 07777}), c.file);
      if (stopped == "ok") break;
      ++stops;
      EXPECT_EQ(stopped, "could not write server.properties: interrupted (stopped)");
      EXPECT_EQ(answer(c.runs_as, [&] { return answer_of(write_server_properties(server)); }), "ok");
      const std::string now = read_file(server / "server.properties");
      EXPECT_TRUE(now.starts_with(after) && now.find_first_not_of('\n', after.size()) == std::string::npos)
          << shown_bytes(now);
      // The same entries as before, with the file's new text under each name.
      std::string expected_entries = entries_before;
      for (std::size_t at = 0; (at = expected_entries.find(" text ", at)) != std::string::npos;) {
        const std::size_t end = expected_entries.find('\n', at);
        expected_entries.replace(at, end - at, " text " + shown_bytes(now));
        at = expected_entries.find('\n', at);
      }
      EXPECT_EQ(state_of(server), expected_entries);
      fs::permissions(server, fs::perms::owner_all, fs::perm_options::add);
    }
    EXPECT_GT(stops, 0) << "no step was stopped";
  }
}

// Rewrites of one folder at the same moments, by two writers (as two
// programs do), all succeed and leave the file whole with nothing beside it,
// whichever way they write.
TEST(ServerProperties, TwoRewritesOfOneFolderAtOnceBothSucceed) {
  constexpr int kRewrites = 120;
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(second_name ? "written into the file itself" : "replaced");
    TempDir dir;
    const fs::path server = dir.path();
    write_file(server / "server.properties", "motd=x\n");
    if (second_name) fs::create_hard_link(server / "server.properties", server / "server.properties.shared");
    std::atomic<int> failures{0};
    std::string first_failure;
    std::mutex failure_mutex;
    const auto rewrite = [&] {
      for (int i = 0; i < kRewrites; ++i) {
        const Status status = write_server_properties(server);
        if (status) continue;
        if (failures++ == 0) {
          const std::lock_guard lock(failure_mutex);
          first_failure = status.error();
        }
      }
    };
    std::thread other(rewrite);
    rewrite();
    other.join();
    EXPECT_EQ(failures, 0) << first_failure;
    EXPECT_EQ(read_file(server / "server.properties"), std::string("motd=x\n") + kSettings);
    EXPECT_EQ(std::distance(fs::directory_iterator(server), fs::directory_iterator()), second_name ? 2 : 1);
  }
}

// What stops left beside the file, as many as there are other names for a
// temporary, goes with the next rewrite, whichever way it writes.
TEST(ServerProperties, TheNextRewriteRemovesWhatStopsLeftOnEitherPath) {
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(second_name ? "written into the file itself" : "replaced");
    TempDir dir;
    const fs::path server = dir.path();
    write_file(server / "server.properties", "motd=x\n");
    if (second_name) fs::create_hard_link(server / "server.properties", server / "server.properties.shared");
    write_file(server / "server.properties.tmp", "cut");
    for (int n = 1; n <= 16; ++n) write_file(server / ("server.properties.tmp." + std::to_string(n)), "cut");
    ASSERT_TRUE(write_server_properties(server));
    EXPECT_EQ(read_file(server / "server.properties"), std::string("motd=x\n") + kSettings);
    EXPECT_EQ(std::distance(fs::directory_iterator(server), fs::directory_iterator()), second_name ? 2 : 1);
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
