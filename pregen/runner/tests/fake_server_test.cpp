// The Java fakes of the NeoForge installer and server behave as the runner
// and the trial boot expect of the real programs.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/json_io.h"
#include "platform/shell/child_process.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/documents/world_session_lock.h"
#include "pregen/runner/runtime_job.h"
#include "pregen/runner/tests/fake_server_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::ChildStream;
using shell::RunningChild;
using shell::RunningChildOptions;
using testing::ChildLines;
using testing::FakeServerFolder;

// Starts the fake server in its folder. The sink keeps a pointer to `lines`, so `lines` must
// outlive the child: the tests declare it before the server and so destroy it after.
std::unique_ptr<RunningChild> boot(const FakeServerFolder& folder, ChildLines& lines, bool input_pipe = true,
                                   std::optional<std::chrono::milliseconds> deadline = std::nullopt) {
  RunningChildOptions options;
  options.working_folder = folder.root;
  options.on_line = lines.sink();
  options.input_pipe = input_pipe;
  options.deadline = deadline;
  auto child = RunningChild::start(folder.command(), std::move(options));
  // A function that returns a value cannot use ASSERT, so a failed start is recorded here and null
  // goes back; the caller's ASSERT_TRUE then ends the test.
  EXPECT_TRUE(child.has_value()) << child.error();
  return child ? std::move(*child) : nullptr;
}

json::Json status_of(const FakeServerFolder& folder) {
  return vrl::testing::read_json(folder.root / "config/veyra_pregen/status.json");
}

// Writes the control file through the runner's own functions, so the fake reads the form the
// runner really writes. With `leave` the folder must already be there, which stage_job sees to. A
// failed ASSERT only leaves this helper; the test itself then fails at its next wait.
void send(const FakeServerFolder& folder, const std::string& job_id, const std::string& command) {
  auto config = hold_companion_config_folder(folder.root, shell::MissingFolders::leave);
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(write_json_atomically(*config, "control.json", json::Json{{"command", command}, {"jobId", job_id}}));
}

// Each step waits for the line that proves the one before it took effect; sending the next command
// sooner could overwrite control.json before the fake has read it.
TEST(FakeServer, WorksThroughTheJobObeysControlAndStopsOnTheConsole) {
  FakeServerFolder folder;
  testing::write_text(folder.root / "world/level.dat", "level");
  folder.stage_job("job-1", 40);
  ChildLines lines;
  auto server = boot(folder, lines);
  ASSERT_TRUE(server);
  ASSERT_TRUE(lines.wait_for("Done (", *server));
  // The world is held as a running game holds it.
  auto locked = testing::lock_world(folder.root / "world");
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error(), "managed world appears to be running; session.lock is held");

  // Waits until the job is under way but far from done: at 20 ms a chunk, 40 chunks leave about
  // 0.8 seconds for the commands that follow.
  ASSERT_TRUE(lines.wait_for("[VEYRA-PREGEN] running chunks=2/40", *server));
  send(folder, "someone-else", "cancel");  // another job's control is not ours
  ASSERT_TRUE(lines.wait_for("control-ignored reason=other-job", *server));
  send(folder, "job-1", "pause");
  ASSERT_TRUE(lines.wait_for("[VEYRA-PREGEN] pause", *server));
  // Read as soon as the line has arrived, so this also holds the fake to writing its status before
  // it prints.
  const json::Json paused = status_of(folder);
  EXPECT_EQ(paused["jobId"], "job-1");
  EXPECT_EQ(paused["state"], "paused");
  // Fewer than 40 shows that the pause came in the middle of the job and not after its end.
  EXPECT_LT(paused["generated"].get<int>(), 40);
  send(folder, "job-1", "resume");
  ASSERT_TRUE(lines.wait_for("[VEYRA-PREGEN] completed chunks=40/40", *server));
  const json::Json done = status_of(folder);
  EXPECT_EQ(done["state"], "completed");
  EXPECT_EQ(done["generated"], 40);
  EXPECT_EQ(done["total"], 40);

  // Completed, it stays up until the console says stop.
  EXPECT_EQ(server->exit(), std::nullopt);
  ASSERT_TRUE(server->write_input("stop\n").has_value());
  const shell::ChildExit exit = server->wait();
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_TRUE(lines.any_holds("All dimensions are saved"));
  // The same lock that was refused while the server ran can be taken now, so its end has released
  // the world.
  EXPECT_TRUE(testing::lock_world(folder.root / "world").has_value());
}

TEST(FakeServer, CancelEndsTheJobEarly) {
  FakeServerFolder folder;
  // At 20 ms a chunk, 1000 chunks take about 20 seconds, so the cancel arrives long before the job
  // could complete by itself.
  folder.stage_job("job-2", 1000);
  ChildLines lines;
  auto server = boot(folder, lines);
  ASSERT_TRUE(server);
  ASSERT_TRUE(lines.wait_for("[VEYRA-PREGEN] running chunks=1/1000", *server));
  send(folder, "job-2", "cancel");
  ASSERT_TRUE(lines.wait_for("[VEYRA-PREGEN] cancel", *server));
  const json::Json cancelled = status_of(folder);
  EXPECT_EQ(cancelled["state"], "cancelled");
  EXPECT_LT(cancelled["generated"].get<int>(), 1000);
  // No stop is sent here, so the process group is killed, then waited for, to have the child gone
  // before the test ends.
  server->kill_group();
  server->wait();
}

// Standard input at its end at once (/dev/null): the job still runs to its
// end, and the server is still there afterwards.
TEST(FakeServer, TheEndOfInputDoesNotStopIt) {
  FakeServerFolder folder;
  folder.stage_job("job-3", 5);
  ChildLines lines;
  auto server = boot(folder, lines, /*input_pipe=*/false);
  ASSERT_TRUE(server);
  ASSERT_TRUE(lines.wait_for("[VEYRA-PREGEN] completed chunks=5/5", *server));
  EXPECT_EQ(server->exit(), std::nullopt);
  server->kill_group();
  // The signal proves that the server was still alive when killed; one that had ended by itself
  // would report an exit code instead.
  EXPECT_EQ(server->wait().end_signal, SIGKILL);
}

// Each row boots a fresh folder whose server must end by itself before it is ready, so wait needs
// no stop and no deadline. The server-mod jar is there in all rows, which shows that a jar alone
// does not cause the refusal.
TEST(FakeServer, RefusalsAndModes) {
  struct Case {
    std::string name;
    std::string settings;
    bool accept_eula;
    bool client_jar;
    std::optional<int> exit_code;
    std::vector<std::string> stderr_holds;  // in this order
    std::string crash_report_holds;
  } cases[] = {
      {"no eula", "mode=normal\n", false, false, 0, {}, ""},
      {"client jar",
       "mode=normal\n",
       true,
       true,
       1,
       {"Mod file: ", "mods/shiny-client-1.0.jar", "invalid dist DEDICATED_SERVER"},
       ""},
      {"crash report only", "mode=crash-report-only\n", true, true, 1, {}, "invalid dist DEDICATED_SERVER"},
      {"early exit", "mode=early-exit\n", true, false, 1, {"Something else went wrong"}, ""},
  };
  for (const auto& c : cases) {
    FakeServerFolder folder;
    folder.settings(c.settings);
    if (!c.accept_eula) testing::write_text(folder.root / "eula.txt", "eula=false\n");
    testing::write_text(folder.root / "mods/server-mod.jar", "jar");
    if (c.client_jar) testing::write_text(folder.root / "mods/shiny-client-1.0.jar", "jar");
    ChildLines lines;
    auto server = boot(folder, lines);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->wait().exit_code, c.exit_code) << c.name;
    EXPECT_FALSE(lines.any_holds("Done (")) << c.name;
    std::string err;
    for (const auto& line : lines.of(ChildStream::err)) err += line + "\n";
    std::size_t at = 0;
    for (const auto& part : c.stderr_holds) {
      // Each search starts where the last part was found, which checks the order. Once a part is
      // missing, `at` is npos and the parts after it fail too.
      at = err.find(part, at);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << part;
    }
    // Matters most for the crash-report-only row: the bad jar must be named in the report and not
    // on standard error, so a reader of the output alone would miss it.
    if (c.stderr_holds.empty()) {
      EXPECT_EQ(err.find("Mod file:"), std::string::npos) << c.name;
    }
    std::string report;
    // The folder may not exist in rows without a crash; iterating over it would then throw.
    if (fs::is_directory(folder.root / "crash-reports")) {
      for (const auto& entry : fs::directory_iterator(folder.root / "crash-reports")) {
        report += vrl::testing::read_file(entry.path());
      }
    }
    if (c.crash_report_holds.empty()) {
      EXPECT_EQ(report, "") << c.name;
    } else {
      EXPECT_NE(report.find(c.crash_report_holds), std::string::npos) << c.name;
      EXPECT_NE(report.find("Mod file: " + (folder.root / "mods/shiny-client-1.0.jar").string()), std::string::npos);
    }
  }
}

TEST(FakeServer, ASilentHangEndsOnlyAtTheDeadline) {
  FakeServerFolder folder;
  folder.settings("mode=hang\n");
  ChildLines lines;
  auto server = boot(folder, lines, true, 1500ms);
  // The deadline is what ends this child: in hang mode it neither prints nor exits, and wait would
  // otherwise block for good.
  ASSERT_TRUE(server);
  const shell::ChildExit exit = server->wait();
  // Both facts are checked because SIGKILL alone could also come from kill_group; deadline_passed
  // tells the two apart.
  EXPECT_TRUE(exit.deadline_passed);
  EXPECT_EQ(exit.end_signal, SIGKILL);
  EXPECT_TRUE(lines.of(ChildStream::out).empty());
  EXPECT_TRUE(lines.of(ChildStream::err).empty());
}

TEST(FakeServer, AFloodOnBothStreamsComesBeforeReadiness) {
  FakeServerFolder folder;
  // Far more than a pipe holds. If either stream were not drained, the child would block on its
  // write and never reach the "Done (" line.
  folder.settings("mode=flood\nfloodBytes=4000000\n");
  ChildLines lines;
  auto server = boot(folder, lines);
  ASSERT_TRUE(server);
  ASSERT_TRUE(lines.wait_for("Done (", *server));
  // The division gives 33333, the least number of lines that must have come through on standard
  // error.
  EXPECT_GE(lines.of(ChildStream::err).size(), 4000000u / 120);
  server->kill_group();
  server->wait();
}

// The fake installer takes its behaviour from the version in its own file name, so each row copies
// the same jar under another name. The nowrite row exits with 0 and still leaves no files, so an
// exit code of 0 alone does not prove an installation.
TEST(FakeInstaller, ByItsVersion) {
  struct Case {
    std::string version;
    std::optional<int> exit_code;
    bool writes;
    bool hangs;
  } cases[] = {
      {"21.1.77", 0, true, false},
      {"21.1.77-fails", 1, false, false},
      {"21.1.77-nowrite", 0, false, false},
      {"21.1.77-hangs", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    vrl::testing::TempDir dir;
    const fs::path installer = dir.path() / ("neoforge-" + c.version + "-installer.jar");
    fs::copy_file(VRL_FAKE_INSTALLER_JAR, installer);
    ChildLines lines;
    RunningChildOptions options;
    options.working_folder = dir.path();
    options.on_line = lines.sink();
    // Only the hanging row gets a deadline; it is killed, so it has no exit code and its row
    // expects nullopt.
    if (c.hangs) options.deadline = 1500ms;
    auto child = RunningChild::start(
        {VRL_JAVA_EXECUTABLE, "-jar", installer.string(), "--installServer", dir.path().string()}, std::move(options));
    ASSERT_TRUE(child.has_value()) << child.error();
    const shell::ChildExit exit = (*child)->wait();
    EXPECT_EQ(exit.exit_code, c.exit_code) << c.version;
    EXPECT_EQ(exit.deadline_passed, c.hangs) << c.version;
    const fs::path folder = dir.path() / "libraries/net/neoforged/neoforge" / c.version;
    // Both argument files are checked in each row: they appear together after a good installation,
    // and neither is left behind by the other rows.
    EXPECT_EQ(fs::is_regular_file(folder / "unix_args.txt"), c.writes) << c.version;
    EXPECT_EQ(fs::is_regular_file(folder / "win_args.txt"), c.writes) << c.version;
    if (c.exit_code == 1) {
      EXPECT_EQ(lines.of(ChildStream::out).size(), 12u);
    }
    if (!c.writes) continue;

    // What it wrote starts the fake server.
    testing::write_text(dir.path() / "eula.txt", "eula=true\n");
    // A separate collector, so that the "Done (" line can only have come from the server and not
    // from the installer.
    ChildLines server_lines;
    RunningChildOptions server_options;
    server_options.working_folder = dir.path();
    server_options.on_line = server_lines.sink();
    auto server = RunningChild::start({VRL_JAVA_EXECUTABLE, "@" + (folder / "unix_args.txt").string(), "nogui",
                                       "--universe", dir.path().string(), "--world", "world"},
                                      std::move(server_options));
    ASSERT_TRUE(server.has_value()) << server.error();
    // EXPECT rather than ASSERT: a server that never gets ready must still reach the kill below.
    EXPECT_TRUE(server_lines.wait_for("Done (", **server));
    (*server)->kill_group();
    (*server)->wait();
  }
}

}  // namespace
}  // namespace vrl::pregen
