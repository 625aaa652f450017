#include "platform/shell/folder_lock.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/test_support/test_support.h"
#include "platform/test_support/thread_state.h"

namespace vrl::shell {
namespace {

TEST(FolderLock, OneHolderAtATimeAndTheFolderGainsNoFile) {
  vrl::testing::TempDir dir;
  const auto folder = dir.path() / "settings" / "nested";
  {
    auto first = lock_folder(folder);
    ASSERT_TRUE(first) << first.error().cause;
    auto second = lock_folder(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, FolderLockFailure::held_elsewhere);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  EXPECT_TRUE(lock_folder(folder)) << "released with its holder";

  std::ofstream(dir.path() / "file") << "a file where the folder belongs";
  auto blocked = lock_folder(dir.path() / "file");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, FolderLockFailure::unavailable);
}

// Writers in one folder take turns: the second waits (asleep in the lock,
// not failing) until the first lets go, and gets its turn then.
TEST(FolderLock, AWriterWaitsForItsTurnUntilTheHolderLetsGo) {
  vrl::testing::TempDir dir;
  auto folder = HeldFolder::open(dir.path());
  ASSERT_TRUE(folder);
  auto first = std::optional(wait_for_folder_turn(*folder));
  ASSERT_TRUE(*first) << (*first).error().cause;
  std::atomic<pid_t> waiter{0};
  std::atomic<bool> let_go{false};
  std::atomic<bool> turn_after_let_go{false};
  std::thread second([&] {
    waiter = static_cast<pid_t>(::syscall(SYS_gettid));
    auto turn = wait_for_folder_turn(*folder);
    turn_after_let_go = turn && let_go;
  });
  ASSERT_TRUE(vrl::testing::wait_until("the second writer to start", [&] { return waiter != 0; }));
  ASSERT_TRUE(
      vrl::testing::wait_until_asleep(waiter, "the second writer to wait in the lock",
                                      [](const vrl::testing::ThreadCall& call) { return call.number == SYS_flock; }));
  let_go = true;
  first.reset();
  second.join();
  EXPECT_TRUE(turn_after_let_go);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace vrl::shell
