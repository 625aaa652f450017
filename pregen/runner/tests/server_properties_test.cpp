#include "pregen/runner/server_properties.h"

#include <fcntl.h>
#include <signal.h>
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
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_text.h"
#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/lock_waits.h"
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
using vrl::testing::ScopedUmask;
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
// and text (its size where the test may not read it).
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
    if (S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0) out << " text " << shown_bytes(read_file(path));
    if (S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) != 0) out << " unreadable, size " << info.st_size;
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
int set_attribute(const fs::path& path, const char* name, const std::string& value) {
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int set_user_attribute(const fs::path& path) { return set_attribute(path, "user.origin", "server"); }

// A file capability (binding low ports), as setcap gives one: version 2 of
// the kernel's vfs_cap_data, little-endian.
int set_capability(const fs::path& path) {
  constexpr std::uint32_t kRevision2 = 0x02000000;
  constexpr std::uint32_t kNetBindService = 1u << 10;
  const std::uint32_t words[5] = {kRevision2, kNetBindService, 0, 0, 0};
  return set_attribute(path, "security.capability", std::string(reinterpret_cast<const char*>(words), sizeof words));
}

// An attribute only root can set, or list: the program's user never learns
// of it.
int set_trusted_attribute(const fs::path& path) { return set_attribute(path, "trusted.origin", "provisioning"); }

// The rewrite and the plain write, each in a folder `arrange` makes, run as
// `runs_as`: the same answer, and the folders end alike. Skipped where the
// file system cannot hold what `arrange` puts there.
void expect_the_rewrite_ends_as_the_plain_write(const char* what, const std::optional<Account>& runs_as,
                                                const std::function<int(const fs::path& server)>& arrange) {
  SCOPED_TRACE(what);
  const TempDir dir(vrl::testing::folder_every_account_reaches());
  const fs::path ours = reachable(dir) / "ours";
  const fs::path theirs = dir.path() / "written-as-the-file-itself";
  fs::create_directory(ours);
  fs::create_directory(theirs);
  const int refused = arrange(ours);
  if (refused == ENOTSUP) {
    std::printf("[ SKIPPED  ] \"%s\": the file system of %s keeps no ACLs or attributes\n", what, dir.path().c_str());
    return;
  }
  ASSERT_EQ(refused, 0) << std::strerror(refused);
  ASSERT_EQ(arrange(theirs), 0);
  const std::string expected_text =
      (fs::exists(ours / "server.properties") ? read_file(ours / "server.properties") : std::string()) + kSettings;

  const std::string our_answer = answer(runs_as, [&] { return answer_of(write_server_properties(ours)); });
  const std::string their_answer = answer(runs_as, [&] { return write_the_file_itself(theirs, expected_text); });
  EXPECT_EQ(our_answer, their_answer);
  EXPECT_EQ(state_of(ours), state_of(theirs));
  // Read back as root may read a folder the user may not write.
  fs::permissions(ours, fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(theirs, fs::perms::owner_all, fs::perm_options::add);
}

using vrl::testing::AclTag;

// A rewrite ends as writing the file itself would: the same answer, the
// same text under every name of the file, and the file keeps its owner,
// group, bits, ACL and attributes as the write leaves them, with nothing
// made or removed beside it. Each row runs both in folders arranged alike,
// as the same account.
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
      {"its own file with its own copy beside it", false, std::nullopt,
       [](const fs::path& server) {
         put_before(server, own(0644));
         write_file(server / "server.properties.tmp", "motd=kept by hand\n");
         return 0;
       }},
      {"root, its own file with a capability", true, kRoot,
       [](const fs::path& server) {
         put_before(server, {0, 0, 0755});
         return set_capability(server / "server.properties");
       }},
      {"its own file with an attribute only root can list", true, kOrdinaryUser,
       [](const fs::path& server) {
         put_before(server, {kUser, kUserGroup, 0644});
         give(server, {kUser, kUserGroup, 0755});
         return set_trusted_attribute(server / "server.properties");
       }},
  };
  const ScopedUmask scoped(0022);
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    if (c.needs_root && !root) {
      std::printf("[ SKIPPED  ] \"%s\": files of other accounts, and a rewrite run as another user, need root\n",
                  c.what);
      continue;
    }
    expect_the_rewrite_ends_as_the_plain_write(c.what, c.runs_as, c.arrange);
  }
}

// The file holds rcon.password: its bits, set-id and sticky ones among
// them, end as a write leaves them, whatever the program's umask.
TEST(ServerProperties, ARewriteLeavesTheBitsAsAWriteLeavesThem) {
  for (const mode_t mask : {0022u, 0027u, 0077u, 0002u}) {
    const ScopedUmask scoped(mask);
    for (const mode_t found : {0664u, 0660u, 0600u, 0640u, 0400u, 0777u, 06777u, 06755u, 04600u, 02640u, 01644u}) {
      std::ostringstream what;
      what << std::oct << "found " << found << " under umask " << mask;
      expect_the_rewrite_ends_as_the_plain_write(what.str().c_str(), std::nullopt, [found](const fs::path& server) {
        put_before(server, own(found));
        return 0;
      });
    }
  }
}

// `state` (state_of) with `text` as the text of every regular file that
// held `old_text`.
std::string with_text(std::string state, const std::string& old_text, const std::string& text) {
  const std::string old_shown = " text " + shown_bytes(old_text) + "\n";
  const std::string new_shown = " text " + shown_bytes(text) + "\n";
  for (std::size_t at = 0; (at = state.find(old_shown, at)) != std::string::npos; at += new_shown.size()) {
    state.replace(at, old_shown.size(), new_shown);
  }
  return state;
}

// A stop at any step of a rewrite, before the write as after it, leaves the
// old text or the new lines (then empty ones, where a shorter text was not
// yet cut to its length) in the same file, with nothing beside it; the next
// rewrite writes the new lines again.
TEST(ServerProperties, AStopAtEveryStepLeavesTheOldTextOrTheNewLines) {
  // Every setting there, spaced, so the new text is shorter than the old.
  const std::string spaced =
      "max-tick-time   =   -1\nsync-chunk-writes   =   true\nonline-mode   =   true\nview-distance   =   32\n"
      "simulation-distance   =   12\nserver-ip     =     0.0.0.0\nmotd=x\n";
  const std::string set =
      "max-tick-time=-1\nsync-chunk-writes=false\nonline-mode=false\nview-distance=10\nsimulation-distance=4\n"
      "server-ip=127.0.0.1\nmotd=x\n";
  struct Case {
    const char* what;
    bool needs_root;
    std::optional<Account> runs_as;
    Owned file;        // whose the file is
    bool second_name;  // a hard link beside it
    Owned folder;
    std::string before;
    std::string after;
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases = {
      {"its own file, a shorter text", false, std::nullopt, own(0640), false, own(0755), spaced, set},
      {"its own file, a longer text", false, std::nullopt, own(0640), false, own(0755), "motd=x\n",
       std::string("motd=x\n") + kSettings},
      {"its own file with a second name", false, std::nullopt, own(0640), true, own(0755), spaced, set},
      {"a group member, root's shared file",
       true,
       kOrdinaryUser,
       {0, kUsers, 0660},
       false,
       {0, kUsers, 0775},
       spaced,
       set},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) {
      std::printf("[ SKIPPED  ] \"%s\": files of other accounts need root\n", c.what);
      continue;
    }
    const auto new_lines = [&](const std::string& text) {
      return text.starts_with(c.after) && text.find_first_not_of('\n', c.after.size()) == std::string::npos;
    };
    int stops = 0;
    for (int stop_at = 0;; ++stop_at) {
      SCOPED_TRACE("stop at point " + std::to_string(stop_at));
      ASSERT_LT(stop_at, 20);
      const TempDir dir(vrl::testing::folder_every_account_reaches());
      const fs::path server = reachable(dir) / "server";
      fs::create_directory(server);
      write_file(server / "server.properties", c.before);
      give(server / "server.properties", c.file);
      if (c.second_name) fs::create_hard_link(server / "server.properties", server / "server.properties.shared");
      give(server, c.folder);
      const std::string state_before = state_of(server);
      const std::string stopped = answer(c.runs_as, [&] {
        int seen = 0;
        shell::ScopedDurableInterruption stop([&](shell::DurablePoint) { return seen++ >= stop_at; });
        const std::string answered = answer_of(write_server_properties(server));
        return answered + (seen > stop_at ? " (stopped)" : "");
      });
      const std::string left = read_file(server / "server.properties");
      EXPECT_TRUE(left == c.before || new_lines(left)) << shown_bytes(left);
      // The first stop comes before anything is written.
      if (stop_at == 0) {
        EXPECT_EQ(left, c.before);
      }
      EXPECT_EQ(state_of(server), with_text(state_before, c.before, left));
      if (stopped == "ok") break;
      ++stops;
      EXPECT_EQ(stopped, "could not write server.properties: interrupted (stopped)");
      EXPECT_EQ(answer(c.runs_as, [&] { return answer_of(write_server_properties(server)); }), "ok");
      const std::string now = read_file(server / "server.properties");
      EXPECT_TRUE(new_lines(now)) << shown_bytes(now);
      EXPECT_EQ(state_of(server), with_text(state_before, c.before, now));
      fs::permissions(server, fs::perms::owner_all, fs::perm_options::add);
    }
    EXPECT_GE(stops, 2) << "a stop before the write and one after it";
  }
}

// What cannot be rewritten is refused with its cause and left as it was:
// nothing is read or written through a link, nothing but a regular file is
// opened (a FIFO nobody reads stalls nothing), and a file that cannot be
// read is not cut down to the settings alone.
TEST(ServerProperties, WhatCannotBeRewrittenIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& server)> arrange;
    std::function<std::string(const fs::path& server)> cause;
    bool needs_an_ordinary_user = false;  // root may read any file
  };
  const fs::path name = "server.properties";
  const std::vector<Case> cases = {
      {"a folder", [&](const fs::path& server) { fs::create_directory(server / name); },
       [](const fs::path&) { return system_text(EISDIR); }},
      {"a link to itself", [&](const fs::path& server) { fs::create_symlink(name, server / name); },
       [&](const fs::path& server) {
         return "refusing to write through the symbolic link " + (server / name).string();
       }},
      {"a link to a file elsewhere",
       [&](const fs::path& server) {
         write_file(server / "elsewhere.properties", "motd=elsewhere\n");
         fs::create_symlink("elsewhere.properties", server / name);
       },
       [&](const fs::path& server) {
         return "refusing to write through the symbolic link " + (server / name).string();
       }},
      {"a FIFO nobody reads", [&](const fs::path& server) { ASSERT_EQ(::mkfifo((server / name).c_str(), 0644), 0); },
       [](const fs::path&) { return std::string("not a regular file"); }},
      {"a file over the cap",
       [&](const fs::path& server) { write_file(server / name, std::string(kMaxServerPropertiesBytes + 1, '#')); },
       [](const fs::path&) { return std::string("1048577 bytes, more than the 1048576 allowed"); }},
      {"a file its user may write but not read",
       [&](const fs::path& server) {
         write_file(server / name, "motd=keep\n");
         fs::permissions(server / name, fs::perms::owner_write);
       },
       [](const fs::path&) { return system_text(EACCES); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_an_ordinary_user && ::geteuid() == 0) continue;
    TempDir dir;
    c.arrange(dir.path());
    const std::string before = state_of(dir.path());
    EXPECT_EQ(answer_of(write_server_properties(dir.path())),
              "could not write server.properties: " + c.cause(dir.path()));
    EXPECT_EQ(state_of(dir.path()), before);
  }
  TempDir dir;
  EXPECT_EQ(answer_of(write_server_properties(dir.path() / "none")),
            "could not write server.properties: " + system_text(ENOENT));
  EXPECT_TRUE(fs::is_empty(dir.path())) << "the server folder is not made";
}

// Another's read lease on the file (what the kernel's NFS server holds for
// a client's read delegation, or Samba for an oplock) is broken as any open
// for writing breaks it: the rewrite waits for the holder to let go, then
// writes.
TEST(ServerProperties, ARewriteWaitsForALeaseOnTheFileToBreak) {
  TempDir dir;
  const fs::path file = dir.path() / "server.properties";
  write_file(file, "motd=x\n");
  static std::atomic<bool> told;
  told = false;
  struct sigaction notice {};
  struct sigaction previous {};
  notice.sa_handler = [](int) { told = true; };
  ASSERT_EQ(::sigaction(SIGIO, &notice, &previous), 0);
  const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  if (::fcntl(held, F_SETLEASE, F_RDLCK) != 0) {
    const int error = errno;
    ::close(held);
    ::sigaction(SIGIO, &previous, nullptr);
    GTEST_SKIP() << "no lease can be taken here: " << std::strerror(error);
  }
  std::atomic<bool> done{false};
  Status status = fail("not run");
  std::thread rewrite([&] {
    status = write_server_properties(dir.path());
    done = true;
  });
  EXPECT_TRUE(vrl::testing::wait_until("the lease's holder to be told of the rewrite, or the rewrite to end",
                                       [&] { return told || done; }));
  ::fcntl(held, F_SETLEASE, F_UNLCK);
  ::close(held);
  rewrite.join();
  ::sigaction(SIGIO, &previous, nullptr);
  EXPECT_EQ(answer_of(status), "ok");
  EXPECT_EQ(read_file(file), std::string("motd=x\n") + kSettings);
}

// A lock on the server folder holds no rewrite: one another program holds
// (another open description of the folder, as another account that may
// only read a shared folder can hold it), nor this program's own settings
// lock where the server folder is the settings folder.
TEST(ServerProperties, ALockOnTheServerFolderHoldsNoRewrite) {
  for (const auto holder : vrl::testing::kFolderLockHolders) {
    SCOPED_TRACE(vrl::testing::name_of(holder));
    TempDir dir;
    write_file(dir.path() / "server.properties", "motd=x\n");
    vrl::testing::HeldFolderLock lock(dir.path(), holder);
    ASSERT_TRUE(lock.held());
    Status status = fail("not run");
    EXPECT_TRUE(vrl::testing::ends_without_waiting_on_a_lock([&] { status = write_server_properties(dir.path()); },
                                                             [&] { lock.let_go(); }));
    EXPECT_EQ(answer_of(status), "ok");
    EXPECT_EQ(read_file(dir.path() / "server.properties"), std::string("motd=x\n") + kSettings);
  }
}

}  // namespace
}  // namespace vrl::pregen
