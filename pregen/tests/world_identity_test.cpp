/*
 * Checks how a managed world is recognised as free, held or changed, through its session.lock and
 * the hash of its level.dat. JavaLockHolder starts a real Java process that takes the lock as the
 * game does, and the tests query the world while it is held and again after release. The lock
 * file's folder must exist before a holder is built, and locked() has to be asserted before a
 * result is trusted. Other tests run tables of damaged or altered worlds and compare exact
 * messages, also checking that looking at a world creates no session.lock.
 */
#include "pregen/documents/world_identity.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/level_dat_seed.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/documents/world_session_lock.h"
#include "pregen/runner/runtime_job.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the Java
// process inherits the test's environment.
extern char** environ;

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;
using testing::write_file;
using vrl::testing::TempDir;

// The same text is expected for a lock held by another process, for a refused staging and for a
// session.lock that is a folder.
constexpr char kRunning[] = "managed world appears to be running; session.lock is held";

// The game's way of holding a world: FileChannel.tryLock on session.lock.
constexpr char kLockHolder[] = R"(
import java.io.RandomAccessFile;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;

public class LockHolder {
  public static void main(String[] args) throws Exception {
    try (RandomAccessFile file = new RandomAccessFile(args[0], "rw");
         FileChannel channel = file.getChannel()) {
      FileLock lock = channel.tryLock();
      System.out.println(lock != null ? "locked" : "busy");
      System.out.flush();
      System.in.read();
    }
  }
}
)";

// Candidates are tried in order and the first executable one wins, so JAVA_HOME takes precedence
// over the system paths.
fs::path java_runtime() {
  std::vector<fs::path> candidates;
  // getenv returns null for an unset variable, and an empty value would produce the relative path
  // bin/java, which depends on the working directory.
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) candidates.push_back(fs::path(home) / "bin" / "java");
  candidates.push_back("/usr/lib/jvm/default-java/bin/java");
  candidates.push_back("/usr/bin/java");
  for (const auto& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // An empty path means that no runtime was found; the caller has to test for it before spawning.
  return {};
}

// A Java process holding session.lock until it is dropped.
class JavaLockHolder {
 public:
  // Java is given the source file directly and compiles and runs it in one step. The constructor
  // returns only after the process has reported on the lock, ended its output or run into the
  // deadline, so a caller never races with the locking.
  JavaLockHolder(const fs::path& work, const fs::path& lock_file) {
    const fs::path java = java_runtime();
    if (java.empty()) {
      // A constructor cannot use the fatal assertions. Returning here leaves pid_ at -1 and
      // locked_ false, so the caller's check of locked() stops the test and release() has nothing
      // to do.
      ADD_FAILURE() << "no Java runtime found; scripts/setup.sh installs default-jdk-headless";
      return;
    }
    write_file(work / "LockHolder.java", kLockHolder);
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below
    // stay open. Otherwise the child would hold a write end of its own input and would not see end
    // of file when release() closes the parent's.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {java.string(), (work / "LockHolder.java").string(), lock_file.string()};
    // These pointers refer to the strings in args, so args must stay alive and unchanged until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself, with 0 for success, and does not search PATH,
    // so a full path is passed.
    EXPECT_EQ(::posix_spawn(&pid_, java.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed on this side, a Java process that dies early shows up as end of
    // file on stdout_ instead of a silent wait until the deadline.
    stdin_ = in[1];
    stdout_ = out[0];
    std::string said;
    const auto deadline = vrl::testing::hang_deadline();
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      // Polling in steps of 200 ms lets the loop look at the deadline again even if the process
      // prints nothing; a bare read could block forever.
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[64];
      ssize_t got = ::read(stdout_, buffer, sizeof buffer);
      if (got <= 0) break;
      said.append(buffer, static_cast<std::size_t>(got));
    }
    // The match is exact, so "busy", an error message from Java or output cut off before the
    // newline counts as not locked.
    locked_ = said == "locked\n";
    EXPECT_TRUE(locked_) << "awaited \"locked\" from the Java process; it said: " << said;
  }

  // A test may already have called release(); the second call then finds pid_ at -1 and returns.
  ~JavaLockHolder() { release(); }

  // Closing its input ends the process, which frees the lock.
  void release() {
    if (pid_ <= 0) return;
    ::close(stdin_);
    int status = 0;
    // waitpid with WNOHANG returns 0 while the process still runs, so any other value, including
    // an error, ends the wait. Reaping the process here means the lock is gone by the time
    // release() returns.
    const auto ended = vrl::testing::wait_until("the Java lock holder to end after its input closed",
                                                [&] { return ::waitpid(pid_, &status, WNOHANG) != 0; });
    if (!ended) {
      ADD_FAILURE() << ended.message();
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    ::close(stdout_);
    // Marks the holder as released, so neither the descriptors nor the process id, which the
    // system may reuse by then, are touched again.
    pid_ = -1;
  }

  bool locked() const { return locked_; }
  // Valid only while the process is held: after release() this is -1.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool locked_ = false;
};

// The tests delete and rewrite session.lock, so they work on a copy and leave the shared sample
// untouched.
fs::path copy_of_sample_world(const fs::path& into) {
  return testing::writable_copy(vrl::testing::realdata_dir() / "worlds" / "gomc-1_18_1-world", into);
}

TEST(WorldIdentity, SampleWorldFingerprintAndARealJavaLock) {
  TempDir dir;
  const fs::path world = copy_of_sample_world(dir.path() / "world");
  EXPECT_EQ(sha256_file(world / "level.dat", kMaxLevelDatBytes).value(),
            "53ee330047c03fcbfd338d3ca8666c41ecf4df508241355cde27b82ad6cbfb9a");
  // The copied session.lock is present but nobody holds it.
  EXPECT_TRUE(check_managed_world_identity(world));
  {
    JavaLockHolder holder(dir.path(), world / "session.lock");
    ASSERT_TRUE(holder.locked());
    auto held = check_managed_world_identity(world);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), kRunning);
    // The explicit release is followed by a second check on the same world, which shows that the
    // lock alone caused the refusal.
    holder.release();
    EXPECT_TRUE(check_managed_world_identity(world));
  }
}

// Folds the possible results into one string, so a single comparison covers them and a mismatch
// prints what was found. The error is handled first because the holder can be read only from a
// successful result.
std::string holder_text(const Result<SessionLockHolder>& holder) {
  if (!holder) return holder.error();
  if (!holder->held) return "free";
  return holder->pid ? "held by " + std::to_string(*holder->pid) : "held";
}

// The game's lock names its process; this program's own lock (of an open
// file description) names none; an absent or only present file is free.
TEST(WorldIdentity, TheHolderOfTheSessionLock) {
  TempDir dir;
  const fs::path world = copy_of_sample_world(dir.path() / "world");
  EXPECT_EQ(holder_text(find_session_lock_holder(world)), "free");
  fs::remove(world / "session.lock");
  EXPECT_EQ(holder_text(find_session_lock_holder(world)), "free");
  // Asking for the holder must not create the lock file as a side effect.
  EXPECT_FALSE(fs::exists(world / "session.lock"));
  write_file(world / "session.lock", "\xE2\x98\x83");
  {
    JavaLockHolder holder(dir.path(), world / "session.lock");
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(holder_text(find_session_lock_holder(world)), "held by " + std::to_string(holder.pid()));
  }
  EXPECT_EQ(holder_text(find_session_lock_holder(world)), "free");
  {
    auto own = testing::lock_world(world);
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(holder_text(find_session_lock_holder(world)), "held");
  }
  fs::remove(world / "session.lock");
  // A folder cannot serve as a lock file. The expected text can come only from the error branch of
  // holder_text, so this case is a failed lookup and not a holder without a process id.
  fs::create_directory(world / "session.lock");
  EXPECT_EQ(holder_text(find_session_lock_holder(world)), kRunning);
}

TEST(WorldIdentity, StagingWritesNothingWhileTheWorldIsHeld) {
  ManagedWorldFixture fixture;
  write_file(fixture.world / "session.lock", "\xE2\x98\x83");
  JavaLockHolder holder(fixture.dir.path(), fixture.world / "session.lock");
  ASSERT_TRUE(holder.locked());
  auto staged = write_runtime_job(fixture.app, "p1", fixture.job());
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), kRunning);
  // Even the folder for the job must be absent, so the lock has to be checked before the first
  // write.
  EXPECT_FALSE(fs::exists(fixture.server / "config"));
  holder.release();
  EXPECT_TRUE(write_runtime_job(fixture.app, "p1", fixture.job()));
}

TEST(WorldIdentity, IdentityCheckCases) {
  struct Case {
    const char* what;
    void (*arrange)(const fs::path& world);
    std::string message;  // empty: passes
  };
  // A folder in place of level.dat counts as missing, whereas a folder in place of session.lock
  // counts as held: when the lock cannot be examined, the world is treated as in use.
  const std::vector<Case> cases = {
      {"no session.lock", [](const fs::path&) {}, ""},
      {"session.lock only present", [](const fs::path& w) { write_file(w / "session.lock", "x"); }, ""},
      {"level.dat missing", [](const fs::path& w) { fs::remove(w / "level.dat"); },
       "managed world identity level.dat is missing"},
      {"level.dat a folder",
       [](const fs::path& w) {
         fs::remove(w / "level.dat");
         fs::create_directory(w / "level.dat");
       },
       "managed world identity level.dat is missing"},
      {"session.lock a folder", [](const fs::path& w) { fs::create_directory(w / "session.lock"); }, kRunning},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / "level.dat", "data");
    c.arrange(dir.path());
    // Recorded after the arrangement, which may itself add session.lock, so the comparison at the
    // end sees only what the check did.
    const bool had_lock = fs::exists(dir.path() / "session.lock");
    auto checked = check_managed_world_identity(dir.path());
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error(), c.message) << c.what;
    }
    EXPECT_EQ(fs::exists(dir.path() / "session.lock"), had_lock) << c.what << ": the check created a file";
  }
}

TEST(WorldIdentity, FingerprintCases) {
  TempDir dir;
  write_file(dir.path() / "level.dat", "");
  const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::string upper = empty_digest;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    // Held as JSON rather than as a string so that rows can supply values of the wrong type.
    json::Json fingerprint;
    std::string message;
  };
  // The comparison is by exact text: the right digest in upper case is refused as changed. A
  // number or null is reported as missing instead, because there is no string to compare.
  const std::vector<Case> cases = {
      {empty_digest, ""},
      {upper, "managed world fingerprint changed: expected " + upper + ", actual " + empty_digest},
      {42, "managed world fingerprint missing"},
      {nullptr, "managed world fingerprint missing"},
      {"", "managed world fingerprint changed: expected , actual " + empty_digest},
  };
  for (const auto& c : cases) {
    json::Json profile = {{"fingerprint", c.fingerprint}};
    auto checked = check_managed_world_fingerprint(profile, dir.path());
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.fingerprint;
      EXPECT_EQ(checked.error(), c.message);
    }
  }
  auto unreadable = check_managed_world_fingerprint(json::Json{{"fingerprint", empty_digest}}, dir.path() / "none");
  ASSERT_FALSE(unreadable);
  // Only the beginning is compared, so the reason after the colon may vary.
  EXPECT_TRUE(unreadable.error().starts_with("could not hash " + (dir.path() / "none" / "level.dat").string() + ": "));
}

}  // namespace
}  // namespace vrl::pregen
