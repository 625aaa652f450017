// A reset in a child process killed with SIGKILL at random moments: every
// live file is there and the world loses nothing, whatever the moment.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/chunk_restore.h"
#include "pregen/chunks/tests/region_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::content_of;
using testing::RegionWorldFixture;
using vrl::testing::read_file;

const std::vector<ChunkCoordinate> kChunks{{0, 0}, {33, 1}, {-2, 5}, {70, -4}};

Result<OperationsPackage> reset(RegionWorldFixture& world, const std::string& operation_id) {
  return reset_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", operation_id, kChunks, {});
}

// The reset in a child; killed after `delay` unless it ended first.
void reset_in_child_killed_after(RegionWorldFixture& world, std::chrono::microseconds delay) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(reset(world, "op-1") ? 0 : 1);
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(ChunkResetKilled, AtRandomMomentsNothingIsLost) {
  // How long one whole reset takes here, to spread the kills over it.
  std::chrono::microseconds whole{0};
  {
    RegionWorldFixture world;
    world.add_regions({"r.0.0.mca", "r.1.0.mca", "r.-1.0.mca", "r.2.-1.mca"});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(reset(world, "op-1"));
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }
  std::mt19937 random(20261215);
  std::uniform_int_distribution<long> moment(0, whole.count() * 5 / 4);
  for (int run = 0; run < 12; ++run) {
    const std::chrono::microseconds delay{moment(random)};
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    RegionWorldFixture world;
    world.add_regions({"r.0.0.mca", "r.1.0.mca", "r.-1.0.mca", "r.2.-1.mca"});
    reset_in_child_killed_after(world, delay);

    std::map<std::string, std::string> held;
    for (const auto& [relative, original] : world.originals) {
      auto now = content_of(world.world / relative);
      ASSERT_TRUE(now) << relative << " is missing";
      EXPECT_TRUE(*now == original || *now == world.expected_reset(relative, kChunks)) << relative;
      held[relative] = *now;
    }
    // A retry under a new id backs up what the world holds, and restoring
    // the first package (when its manifest was written) brings every file back.
    auto retry = reset(world, "op-2");
    ASSERT_TRUE(retry) << retry.error();
    for (const auto& file : retry->files) EXPECT_EQ(read_file(world.package("op-2") / file), held.at(file)) << file;
    if (fs::exists(world.package("op-1") / "manifest.json")) {
      ASSERT_TRUE(restore_managed_dimension_chunks(world.app, "p1", "minecraft:overworld", "op-1"));
      world.expect_originals();
    } else {
      for (const auto& [relative, bytes] : held) EXPECT_EQ(bytes, world.originals.at(relative)) << relative;
    }
  }
}

}  // namespace
}  // namespace vrl::pregen
