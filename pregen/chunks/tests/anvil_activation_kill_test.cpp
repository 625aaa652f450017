// Activations in a child process killed with SIGKILL around the swap, at a
// random step of a random activation or a random moment after it: after
// every kill the live name is there with one of the two contents, recovery
// leaves only it, and activating the old bytes again (what a restore does)
// brings them back byte for byte.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/anvil_activation.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::content_of;
using testing::region_bytes;
using testing::write_file;
using vrl::testing::read_file;
using vrl::testing::TempDir;

constexpr int kKills = 100;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Where one kill lands: when the child reaches `point` for the
// `occurrence`-th time it tells the parent, then either waits there to be
// killed or goes on swapping until the kill comes after `delay`.
struct KillPlan {
  shell::DurablePoint point;
  int occurrence;
  bool wait_there;
  std::chrono::microseconds delay;
};

// A child swapping the two contents into the target one after the other
// until it is killed as planned; returns once it has reached the point.
pid_t activate_until_killed(const fs::path& target, const std::string& first, const std::string& second,
                            const KillPlan& plan) {
  int reached[2];
  EXPECT_EQ(::pipe(reached), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(reached[0]);
    int seen = 0;
    shell::ScopedDurableInterruption tell([&](shell::DurablePoint at) {
      if (at != plan.point || seen++ != plan.occurrence) return false;
      const char here = 'y';
      (void)::write(reached[1], &here, 1);
      while (plan.wait_there) ::pause();
      return false;
    });
    const shell::HeldFolder folder = testing::held_folder_of(target);
    for (unsigned i = 0;; ++i) {
      if (!activate_anvil_file(folder, target.filename(), i % 2 == 0 ? second : first)) ::_exit(1);
    }
  }
  ::close(reached[1]);
  char here = 'n';
  EXPECT_EQ(::read(reached[0], &here, 1), 1);
  ::close(reached[0]);
  return pid;
}

TEST(AnvilActivationKilled, TheLiveFileIsThereAfterEveryKill) {
  const std::string first = region_bytes(1, 14);
  const std::string second = region_bytes(2, 14);
  const shell::DurablePoint points[] = {shell::DurablePoint::temp_written, shell::DurablePoint::backup_made,
                                        shell::DurablePoint::replaced};
  std::mt19937 random(20261216);
  int live_present = 0;
  int stopped_mid_swap = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const KillPlan plan{points[random() % 3], static_cast<int>(random() % 4), random() % 2 == 0,
                        std::chrono::microseconds(random() % 3000)};
    SCOPED_TRACE("kill " + std::to_string(kill) + " at point " + std::to_string(static_cast<int>(plan.point)) +
                 (plan.wait_there ? "" : " + " + std::to_string(plan.delay.count()) + " us"));
    TempDir dir;
    const fs::path target = dir.path() / "region" / "r.0.0.mca";
    write_file(target, first);
    const pid_t pid = activate_until_killed(target, first, second, plan);
    if (!plan.wait_there) std::this_thread::sleep_for(plan.delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the activation loop ended by itself";

    const auto live = content_of(target);
    if (live) ++live_present;
    EXPECT_TRUE(live) << "region/r.0.0.mca is missing";
    if (!live) continue;
    EXPECT_TRUE(*live == first || *live == second);
    if (names_in(target.parent_path()).size() > 1) ++stopped_mid_swap;

    const shell::HeldFolder folder = testing::held_folder_of(target);
    ASSERT_TRUE(recover_anvil_file(folder, target.filename()));
    EXPECT_EQ(content_of(target), live);
    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"r.0.0.mca"});
    ASSERT_TRUE(activate_anvil_file(folder, target.filename(), first));
    EXPECT_EQ(read_file(target), first);
  }
  EXPECT_EQ(live_present, kKills);
  ::testing::Test::RecordProperty("kills", kKills);
  ::testing::Test::RecordProperty("live_present", live_present);
  ::testing::Test::RecordProperty("stopped_mid_swap", stopped_mid_swap);
  std::printf("kills %d, live file present %d, stopped with a leftover beside it %d\n", kKills, live_present,
              stopped_mid_swap);
}

}  // namespace
}  // namespace vrl::pregen
