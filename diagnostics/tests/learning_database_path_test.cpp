// What a learning database path may hold, as both programs judge it: the
// host's learning commands and "learning runs" refuse a blank path, a link
// to nothing, a FIFO and a folder by one check, without waiting for anyone
// and without creating anything.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/learning_summary.h"
#include "diagnostics/tests/host_session.h"
#include "diagnostics/tests/learning_records.h"
#include "platform/test_support/test_support.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A refusal comes at once; a program that waits for a FIFO's writer never
// ends by itself, so its run is bounded by the tests' guard against a hang.
constexpr auto kGuard = vrl::testing::kHangGuard;

// The program's whole run with `input` on its standard input; when it has
// not ended within the guard, it is killed and the test fails saying so.
ProgramRun run_guarded(const std::vector<std::string>& arguments, const std::string& input, const fs::path& folder) {
  ChildProcess child = spawn_diagnostics(arguments, true, folder);
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  bool killed = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended_signal.wait_for(lock, kGuard, [&] { return ended; })) {
      killed = true;
      kill(child.pid, SIGKILL);
    }
  });
  ProgramRun run = finish_child(child, input);
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  ended_signal.notify_all();
  watchdog.join();
  if (killed) ADD_FAILURE() << "vrl_diagnostics did not end within " << kGuard.count() << " s; killed";
  return run;
}

struct PlantedPaths {
  vrl::testing::TempDir dir;
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::path dangling = dir.path() / "d.db";
  fs::path fifo = dir.path() / "pipe.db";
  fs::path folder = dir.path() / "folder.db";

  PlantedPaths() {
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere / "created.db", dangling);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(folder);
  }
  std::string link_to_nothing() const {
    return "learning database " + dangling.string() + " is a symbolic link to a file that does not exist";
  }
};

TEST(LearningDatabasePath, TheHostRefusesAPathThatHoldsNoDatabaseFile) {
  PlantedPaths paths;
  const fs::path work = paths.dir.path() / "work";
  fs::create_directories(work);
  // Cut at the NUL, these would name "a" and the folder "sub" instead.
  const std::string nul_in_name = std::string("a") + '\0' + "b.db";
  const std::string nul_in_folder = std::string("sub") + '\0' + "/learning.db";
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      // SQLite would take these for a private temporary database and the
      // records would vanish with the connection.
      {"", "learning database path is blank"},
      {" \t", "learning database path is blank"},
      {nul_in_name, "open learning database " + nul_in_name + ": the path holds a NUL character"},
      {nul_in_folder, "open learning database " + nul_in_folder + ": the path holds a NUL character"},
      {paths.dangling.string(), paths.link_to_nothing()},
      {paths.fifo.string(),
       "open learning database " + paths.fifo.string() + ": " + paths.fifo.string() + ": not a regular file"},
      {paths.folder.string(),
       "open learning database " + paths.folder.string() + ": " + paths.folder.string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("databasePath \"" + c.path + "\"");
    const ProgramRun run =
        run_guarded({"host"},
                    learning_line("1", "learning.observe", c.path, observation("o", "r", "learning:p", "t")) +
                        learning_line("2", "learning.load", c.path, profile_identity("learning:p")),
                    work);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(lines_of(run.out), (std::vector<std::string>{failure_line_of("1", "LEARNING_STORE_FAILED", c.message),
                                                           failure_line_of("2", "LEARNING_STORE_FAILED", c.message)}));
  }
  EXPECT_TRUE(fs::is_empty(paths.elsewhere)) << "nothing is created through the link";
  EXPECT_TRUE(fs::is_empty(work)) << "no file is made for a blank path, nor for one cut at a NUL";
  EXPECT_TRUE(fs::is_empty(paths.folder));
}

TEST(LearningDatabasePath, LearningRunsRefusesTheSamePathsWithoutWaiting) {
  PlantedPaths paths;
  const struct {
    fs::path path;
    std::string code;
    std::string message;
  } cases[] = {
      {paths.dangling, "LEARNING_DATABASE_NOT_FOUND", paths.link_to_nothing()},
      {paths.fifo, "LEARNING_DATABASE_INVALID",
       "open read-only learning database " + paths.fifo.string() + ": " + paths.fifo.string() + ": not a regular file"},
      {paths.folder, "LEARNING_DATABASE_INVALID",
       "open read-only learning database " + paths.folder.string() + ": " + paths.folder.string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const ProgramRun run = run_guarded({"learning", "runs", "--db", c.path.string(), "--json"}, "", {});
    EXPECT_EQ(run.exit_code, 2);
    const auto envelope = json::parse_sorted(run.out);
    ASSERT_TRUE(envelope) << run.out;
    EXPECT_EQ(envelope->at("error").at("code"), c.code);
    EXPECT_EQ(envelope->at("error").at("message"), c.message);
  }
  EXPECT_TRUE(fs::is_empty(paths.elsewhere));
}

// A command line cannot carry a NUL, but the summary refuses such a path by
// the same check, rather than read the store the path would be cut to.
TEST(LearningDatabasePath, TheSummaryRefusesAPathHoldingANul) {
  vrl::testing::TempDir dir;
  const std::string store = (dir.path() / "a").string();
  ASSERT_EQ(host_answers(learning_line("1", "learning.start", store, start_payload("r1", "learning:p", "t"))),
            std::vector<std::string>{success_line("1", R"({"recorded":true})")});
  const std::string path = store + '\0' + "b.db";
  const auto summary = summarize_learning_runs(path, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(summary) << "read " << store;
  EXPECT_EQ(summary.error().code, "LEARNING_DATABASE_INVALID");
  EXPECT_EQ(summary.error().message, "open read-only learning database " + path + ": the path holds a NUL character");
}

}  // namespace
}  // namespace vrl::diagnostics::testing
