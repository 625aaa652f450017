#include "pregen/documents/world_session_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/test_support/other_account.h"
#include "pregen/chunks/chunk_presence.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/chunk_restore.h"
#include "pregen/chunks/tests/region_world_fixture.h"
#include "pregen/chunks/world_root_inspection.h"
#include "pregen/documents/session_lock_refusal.h"
#include "pregen/documents/world_identity.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RegionWorldFixture;

constexpr char kRunning[] = "managed world appears to be running; session.lock is held";

// A child process holding a record lock on the file, as the game's Java
// process does with FileChannel.tryLock, until the object goes away.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
      (void)::write(ready[1], &ok, 1);
      char ignored;
      (void)::read(release[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::close(ready[0]);
  }
  ~LockHolder() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Whether another process could take the lock now (a server starting).
bool another_process_can_lock(const fs::path& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(file.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WorldSessionLock, ARunningWorldRefusesResetAndRestoreButNotInspection) {
  RegionWorldFixture world;
  world.add_regions({"r.0.0.mca"});
  ASSERT_TRUE(reset_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", "op-1", {{1, 1}}, {}));
  LockHolder game(world.world / "session.lock");

  auto reset = reset_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", "op-2", {{2, 2}}, {});
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), kRunning);
  EXPECT_FALSE(fs::exists(world.package("op-2")));
  EXPECT_EQ(restore_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", "op-1").error(), kRunning);
  EXPECT_EQ(vrl::testing::read_file(world.world / "poi/r.0.0.mca"), world.expected_reset("poi/r.0.0.mca", {{1, 1}}));

  auto rows = inspect_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", {{1, 1}, {2, 2}});
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->at(0), (ChunkPresence{1, 1, false, false, false}));
  EXPECT_EQ(rows->at(1), (ChunkPresence{2, 2, true, true, true}));
  EXPECT_TRUE(inspect_managed_world_root(world.world));
}

TEST(WorldSessionLock, HeldForTheWholeOperationAndCreatedWhenMissing) {
  RegionWorldFixture world;
  ASSERT_FALSE(fs::exists(world.world / "session.lock"));
  auto lock = testing::lock_world(world.world);
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_TRUE(fs::exists(world.world / "session.lock"));
  // A server started now cannot take the world, and the program's own
  // check sees it as running.
  EXPECT_FALSE(another_process_can_lock(world.world / "session.lock"));
  EXPECT_EQ(check_managed_world_identity(world.world).error(), kRunning);
  { auto released = std::move(*lock); }
  EXPECT_TRUE(another_process_can_lock(world.world / "session.lock"));
  EXPECT_TRUE(check_managed_world_identity(world.world));
}

TEST(WorldSessionLock, OperationsOnOneWorldRunOneAfterTheOther) {
  RegionWorldFixture world;
  std::optional<WorldSessionLock> first;
  first.emplace(*testing::lock_world(world.world));
  std::atomic<bool> second_locked{false};
  std::jthread second([&] {
    auto lock = testing::lock_world(world.world / ".");
    EXPECT_TRUE(lock) << lock.error();
    second_locked = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(second_locked);
  first.reset();
  second.join();
  EXPECT_TRUE(second_locked);
}

// A link planted at session.lock (a dangling one would have the lock file
// created where it points) is refused by name; nothing is created there.
TEST(WorldSessionLock, APlantedLinkIsNeverFollowed) {
  vrl::testing::TempDir dir;
  const fs::path world = dir.path() / "world";
  testing::write_file(world / "level.dat", "level data");
  const fs::path elsewhere = dir.path() / "elsewhere.lock";
  fs::create_symlink(elsewhere, world / "session.lock");
  auto locked = testing::lock_world(world);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), session_lock_refusal(world, ELOOP));
  EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
}

// A world the program may not write is said to be read-only, naming its
// folder; any other failure to open session.lock keeps the running text.
TEST(WorldSessionLock, RefusalTexts) {
  const std::string read_only =
      "managed world is read-only: session.lock in /worlds/survival cannot be opened for writing";
  struct Case {
    int error;
    std::string text;
  };
  const Case cases[] = {
      {EROFS, read_only},
      {EACCES, read_only},
      {EPERM, read_only},
      {EISDIR, kRunning},
      {EAGAIN, kRunning},
      {ELOOP, "managed world's session.lock in /worlds/survival is a symbolic link; refusing to follow it"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_lock_refusal("/worlds/survival", c.error), c.text) << c.error;
}

// What `check` answers as an ordinary user: under root, "nobody". None when
// no ordinary user could be had.
std::optional<std::string> as_ordinary_user(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  return vrl::testing::answer_as(vrl::testing::nobody(), check);
}

std::string outcome(const Status& status) { return status ? "ok" : status.error(); }

// A world folder without write permission: whether session.lock is there or
// would have to be created, the reset's lock and the identity check say the
// world is read-only rather than running.
TEST(WorldSessionLock, AReadOnlyWorldIsSaidToBeReadOnly) {
  for (bool lock_present : {true, false}) {
    SCOPED_TRACE(lock_present ? "session.lock present" : "no session.lock");
    vrl::testing::TempDir dir;
    const fs::path world = dir.path() / "world";
    testing::write_file(world / "level.dat", "level data");
    if (lock_present) testing::write_file(world / "session.lock", "\xE2\x98\x83");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    if (lock_present) fs::permissions(world / "session.lock", fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(world,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    auto answers = as_ordinary_user([&] {
      auto lock = testing::lock_world(world);
      return (lock ? std::string("ok") : lock.error()) + "\n" + outcome(check_managed_world_identity(world));
    });
    fs::permissions(world, fs::perms::owner_all);
    if (!answers) GTEST_SKIP() << "no ordinary user to run as";
    const std::string read_only =
        "managed world is read-only: session.lock in " + world.string() + " cannot be opened for writing";
    // Without a session.lock the identity check has nothing to test.
    EXPECT_EQ(*answers, read_only + "\n" + (lock_present ? read_only : "ok"));
    EXPECT_EQ(fs::exists(world / "session.lock"), lock_present);
  }
}

TEST(WorldSessionLock, MissingLevelDatIsRefusedWithoutCreatingTheLock) {
  vrl::testing::TempDir dir;
  EXPECT_EQ(testing::lock_world(dir.path()).error(), "managed world identity level.dat is missing");
  EXPECT_FALSE(fs::exists(dir.path() / "session.lock"));
}

}  // namespace
}  // namespace vrl::pregen
