// The managed runner with the Java fake of the server as its real child.
#include "pregen/runner/managed_runner.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/session_lock_refusal.h"
#include "pregen/documents/world_identity.h"
#include "pregen/runner/managed_pregen_status.h"
#include "pregen/runner/tests/managed_server_world.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedServerWorld;
using testing::write_file;
using vrl::testing::read_file;

// These overloads turn each kind of result into one text, the value as compact JSON or else the
// error message, so that a step can be compared with a single string whichever way it went.
std::string answer(const Result<ManagedRunnerStatus>& status) {
  return status ? json::dump_compact(contract::record_json(*status)) : status.error();
}
// A Status carries no value, so success needs a word of its own.
std::string answer(const Status& status) { return status ? "ok" : status.error(); }
std::string answer(const Result<json::Json>& value) { return value ? json::dump_compact(*value) : value.error(); }

// Fetches the parser's own complaint about a text, so the expected message below follows the JSON
// library's wording instead of repeating it.
std::string parser_text(const std::string& text) {
  auto parsed = json::parse(text);
  return parsed ? "parsed" : parsed.error();
}

// One world, one registry, steps in order: each line is what the command
// answers at that point of the runner's life.
TEST(ManagedRunner, LifeOfOneProfile) {
  ManagedServerWorld world;
  // Set by the first successful launch and used by later steps to recognise that process, to kill
  // it and to tell the next one from it.
  pid_t pid = 0;
  // Cut off in the middle of a key, as a reader might find a document that is still being written.
  const std::string half_written = R"({"jobId": "job-1", "sta)";
  struct Step {
    const char* what;
    std::function<std::string()> act;
    std::string expected;
  };
  // The steps share the world, the registry and the pid, so their order is part of the test. A
  // profile never launched answers "was not started by VRL", while one whose process has ended
  // answers "is not active": the registry keeps the entry after the end. Stopping it then gives
  // "Broken pipe", the system's text for writing to a pipe that nobody reads any more.
  const std::vector<Step> steps = {
      {"status before any launch", [&] { return answer(world.registry.status("p1")); },
       R"({"profileId":"p1","running":false,"pid":null})"},
      {"stop before any launch", [&] { return answer(world.registry.stop("p1")); },
       "managed runner was not started by VRL"},
      {"control before any launch",
       [&] { return answer(control_managed_pregen_runner(world.registry, world.app, "p1", "job-1", "pause")); },
       "managed runner was not started by VRL"},
      {"a capital letter, before the profile is loaded",
       [&] { return answer(control_managed_pregen_runner(world.registry, world.app, "none", "job-1", "Pause")); },
       "unsupported managed runner control command"},
      {"no status document", [&] { return answer(read_managed_pregen_status(world.app, "p1")); }, "null"},
      {"status document is a folder",
       [&] {
         // Something that is not a regular file under the status name must read as no status, not
         // as an error.
         fs::create_directories(world.server / "config/veyra_pregen/status.json");
         return answer(read_managed_pregen_status(world.app, "p1"));
       },
       "null"},
      {"status document half written",
       [&] {
         // Clears the folder left by the step before, which would otherwise block writing a file
         // of that name.
         fs::remove(world.server / "config/veyra_pregen/status.json");
         write_file(world.server / "config/veyra_pregen/status.json", half_written);
         return answer(read_managed_pregen_status(world.app, "p1"));
       },
       "invalid managed pregen status: " + parser_text(half_written)},
      {"launch without a staged job keeps the earlier log",
       [&] {
         // The refusal must come before the log is opened for the new run, or the earlier log
         // would be lost for a launch that never happened.
         fs::remove(world.job_file());
         write_file(world.controller_log(), "earlier run\n");
         return answer(world.launch()) + " / " + read_file(world.controller_log());
       },
       "no staged VEYRA pregen job / earlier run\n"},
      {"launch of a server that never locks its world",
       [&] {
         // Puts back the job that the previous step removed.
         world.stage(4);
         world.fake_settings("hang", 20);
         auto launched = world.launch();
         if (launched && launched->pid) pid = static_cast<pid_t>(*launched->pid);
         // Nothing follows the slash in the expected text: the "earlier run" line is gone, so a
         // launch that goes ahead starts with an empty log.
         return launched ? std::string(launched->running ? "running" : "not running") + " / " +
                               read_file(world.controller_log())
                         : launched.error();
       },
       "running / "},
      {"second launch while it runs", [&] { return answer(world.launch()); },
       "managed pregen runner is already active"},
      {"status while it runs",
       [&] {
         auto status = world.registry.status("p1");
         // The pid differs from run to run, so it is compared here and replaced by a fixed text;
         // on a mismatch the full answer is shown instead.
         bool launched_pid = status && status->pid == static_cast<std::uint32_t>(pid);
         return launched_pid ? "running, the launched pid" : answer(status);
       },
       "running, the launched pid"},
      {"ended from outside",
       [&] {
         ::kill(-pid, SIGKILL);  // its own session, so its own group too
         // The signal takes effect in its own time, so the status is asked only once the end has
         // been seen.
         world.wait_until_ended();
         return answer(world.registry.status("p1"));
       },
       R"({"profileId":"p1","running":false,"pid":null})"},
      {"control after the end",
       [&] { return answer(control_managed_pregen_runner(world.registry, world.app, "p1", "job-1", "pause")); },
       "managed runner is not active"},
      {"stop after the end", [&] { return answer(world.registry.stop("p1")); }, "Broken pipe"},
      {"a new launch replaces the entry; both streams land in the log",
       [&] {
         world.fake_settings("early-exit", 20);
         auto launched = world.launch();
         if (!launched) return launched.error();
         // The log is complete only after the process has ended; reading it earlier could miss the
         // error line.
         world.wait_until_ended();
         return std::string(*launched->pid != static_cast<std::uint32_t>(pid) ? "new pid / " : "same pid / ") +
                read_file(world.controller_log());
       },
       "new pid / [main/INFO] Loading NeoForge\n[main/ERROR] Something else went wrong\n"},
  };
  // A failed step does not stop the loop, so one wrong answer may be followed by others that
  // merely result from it.
  for (const Step& step : steps) EXPECT_EQ(step.act(), step.expected) << step.what;
  // Each control request above was refused, and a refused one must not leave a command behind for
  // a later server to pick up.
  EXPECT_FALSE(fs::exists(world.server / "config/veyra_pregen/control.json"));
}

// A job worked through under control: pause holds it, resume goes on,
// cancel ends it; "stop" ends the server, which frees its world.
TEST(ManagedRunner, ControlsAndStopsAJob) {
  ManagedServerWorld world(100000);
  auto launched = world.launch();
  ASSERT_TRUE(launched) << launched.error();
  world.wait_for_state("running");
  // While the server is up it holds its world, so the identity check must refuse it; the same
  // check passes again after the stop.
  EXPECT_EQ(answer(check_managed_world_identity(world.world)), kWorldRunning);

  ASSERT_EQ(answer(control_managed_pregen_runner(world.registry, world.app, "p1", "job-1", "pause")), "ok");
  // Read straight after the call returns, so the command must be on disk by then. The text is
  // compared exactly, including the indentation and the lack of a final line break.
  EXPECT_EQ(read_file(world.server / "config/veyra_pregen/control.json"),
            "{\n  \"command\": \"pause\",\n  \"jobId\": \"job-1\"\n}");
  // The count reached when the pause took hold, kept as the mark that the resumed job has to pass.
  const auto paused = world.wait_for_state("paused")["generated"].get<int>();
  ASSERT_EQ(answer(control_managed_pregen_runner(world.registry, world.app, "p1", "job-1", "resume")), "ok");
  // The state alone would not prove progress, so the count must also have grown: paused at 12,
  // say, at least 13 is needed. A status that cannot be read or is null just means trying again,
  // and the is_object check keeps value() from being called on null.
  EXPECT_TRUE(vrl::testing::wait_until("the job to run on past chunk " + std::to_string(paused), [&] {
    auto status = read_managed_pregen_status(world.app, "p1");
    return status && status->is_object() && status->value("state", "") == "running" &&
           status->value("generated", 0) > paused;
  }));
  ASSERT_EQ(answer(control_managed_pregen_runner(world.registry, world.app, "p1", "job-1", "cancel")), "ok");
  // Cancelling ends the job but not the server, which is why a separate stop follows.
  world.wait_for_state("cancelled");

  ASSERT_EQ(answer(world.registry.stop("p1")), "ok");
  // The stop call may return before the server has gone, and the checks on the status, the world
  // and the log below need it gone.
  world.wait_until_ended();
  EXPECT_EQ(answer(world.registry.status("p1")), R"({"profileId":"p1","running":false,"pid":null})");
  EXPECT_EQ(answer(check_managed_world_identity(world.world)), "ok");
  const std::string log = read_file(world.controller_log());
  // The log confirms from the server's side that it finished starting, received the pause and
  // cancel commands and saved its world on the way out, rather than simply being killed.
  EXPECT_NE(log.find("Done ("), std::string::npos) << log;
  EXPECT_NE(log.find("[VEYRA-PREGEN] pause"), std::string::npos) << log;
  EXPECT_NE(log.find("[VEYRA-PREGEN] cancel"), std::string::npos) << log;
  EXPECT_NE(log.find("All dimensions are saved"), std::string::npos) << log;
}

}  // namespace
}  // namespace vrl::pregen
