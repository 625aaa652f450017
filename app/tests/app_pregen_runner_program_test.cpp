// The managed runner through the running program, as the page drives a run,
// with the Java fake of the NeoForge server as the real child.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/command_call.h"
#include "app/tests/running_program.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/session_lock_refusal.h"
#include "pregen/documents/world_identity.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using testing::Address;
using testing::call_command;
using testing::CommandReply;
using testing::read_address;
using testing::RunningProgram;
using vrl::testing::read_file;
using vrl::testing::TempDir;
using vrl::testing::wait_until;

// Relative to the server root. The folder is written with it and the profile names it, so both
// have to use this one constant.
constexpr char kArgsFile[] = "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt";
// Written as the mod file and hashed into the profile, so a change here keeps the two in
// agreement.
constexpr char kJar[] = "companion mod jar";

// Replaces whatever the file held, creating its folders when needed.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Folds the check's two outcomes into one string, so a test can compare it with either "free" or
// the text for a running world, and a mismatch prints the actual reason.
std::string identity(const fs::path& world) {
  auto checked = pregen::check_managed_world_identity(world);
  return checked ? "free" : checked.error();
}

// A server folder whose launch-argument file starts the fake, and a managed
// world in it registered through the program.
struct ServerFolder {
  // Must stay the first member: `world` and `log` are computed from it by their initializers,
  // which run in declaration order.
  fs::path root;
  fs::path world = root / "world";
  fs::path log = root / "config" / "veyra_pregen" / "controller.log";

  explicit ServerFolder(fs::path where) : root(std::move(where)) {
    write_file(world / "level.dat", "level");
    write_file(root / "mods" / "veyra_pregen-neoforge-0.1.0.jar", kJar);
    // A class path and a main class, the two things Java needs to run the fake in place of a real
    // server.
    write_file(root / kArgsFile, std::string("-cp ") + VRL_FAKE_SERVER_JAR + " FakeNeoforgeServer\n");
    write_file(root / "fake-server.properties", "mode=normal\nchunkMillis=20\n");
  }

  // Digests are computed from the same literals the constructor writes. If the content of
  // level.dat changes there, it has to change here and in `job` as well.
  json::Json profile() const {
    return {
        {"schema", "veyra-relief-lab.pregen-managed-world.v2"},
        {"profileId", "p1"},
        {"fingerprint", digest::sha256_hex("level")},
        {"serverRoot", root.string()},
        {"worldRoot", world.string()},
        {"loader", "neoforge"},
        {"dimensions", json::Json::array({{{"dimensionId", "minecraft:overworld"}}})},
        {"runtime",
         {{"runtimeArtifact", "mods/veyra_pregen-neoforge-0.1.0.jar"},
          {"runtimeArtifactSha256", digest::sha256_hex(kJar)},
          {"javaExecutable", VRL_JAVA_EXECUTABLE},
          {"launchArgsFile", kArgsFile},
          {"maxHeapMiB", 512}}},
    };
  }

  // Needs no folder, hence static. The chunks lie in a row along x at z 0: a count of 3 gives
  // (0,0), (1,0) and (2,0).
  static json::Json job(const std::string& id, int chunks) {
    json::Json list = json::Json::array();
    for (int x = 0; x < chunks; ++x) list.push_back({{"x", x}, {"z", 0}});
    return {
        {"schema", "veyra-relief-lab.pregen-runtime-job.v2"},
        {"jobId", id},
        {"profileId", "p1"},
        {"profileFingerprint", digest::sha256_hex("level")},
        {"dimensionId", "minecraft:overworld"},
        {"operation", "generate"},
        {"stopServerOnComplete", false},
        {"resourceLimits", {{"maxWorkers", 2}, {"chunksPerTick", 8}, {"minTicksBetweenBatches", 1}}},
        {"chunks", list},
    };
  }
};

// The page's polling: the status document until `accept` takes it (an empty
// object, and a failure naming `what`, when it never does), and the runner
// status until it has ended.
template <class Accept>
json::Json wait_for_status(const Address& address, const std::string& what, Accept accept) {
  // Filled only by an accepted document, so after a timeout the caller gets the empty object.
  json::Json found = json::Json::object();
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_TRUE(wait_until(what, [&] {
    CommandReply read = call_command(address, "read_managed_pregen_status", {{"profileId", "p1"}});
    auto document = json::parse(read.body);
    // A refused read, an unreadable body or a null document means "not yet" and is polled again.
    // `accept` comes last in the chain, so it is only ever given an object.
    if (read.status != 200 || !document || !document->is_object() || !accept(*document)) return false;
    found = *document;
    return true;
  }));
  return found;
}

json::Json wait_for_state(const Address& address, const std::string& job_id, const std::string& state) {
  // Id and state must both match, so a status left by job-1 cannot pass for one of job-2. A
  // missing key reads as an empty string and does not match.
  return wait_for_status(address, job_id + " in state " + state, [&](const json::Json& document) {
    return document.value("jobId", "") == job_id && document.value("state", "") == state;
  });
}

void wait_until_ended(const Address& address) {
  // The whole reply is compared, so the pid must be gone too, not just the running flag.
  const std::string ended = R"({"profileId":"p1","running":false,"pid":null})";
  EXPECT_TRUE(wait_until("the runner to report the server's end", [&] {
    return call_command(address, "managed_pregen_runner_status", {{"profileId", "p1"}}).body == ended;
  }));
}

int launched_pid(const CommandReply& reply) {
  auto document = json::parse(reply.body);
  // A refusal, unreadable JSON and a null pid all become -1, which the callers catch by asking for
  // a pid above 0.
  if (reply.status != 200 || !document || !(*document)["pid"].is_number_unsigned()) return -1;
  return (*document)["pid"].get<int>();
}

// Descriptors of a process that are sockets (the bridge's among them, were
// one handed on).
std::vector<std::string> sockets_of(int pid) {
  std::vector<std::string> sockets;
  // Linux lists each open descriptor here as a link, and the link of a socket reads
  // "socket:[inode]".
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    // The error code keeps a descriptor closed since the listing from throwing; its target is then
    // empty and it is skipped.
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.starts_with("socket:")) sockets.push_back(entry.path().filename().string() + " " + target);
  }
  return sockets;
}

// Stage, accept the EULA, launch, follow and control the job, stop; then a
// second job to "completed".
TEST(PregenRunnerProgram, RunsJobsOnTheServer) {
  // Declared before the program, so it is removed only after the program object is gone.
  TempDir home;
  RunningProgram program(home.path());
  const Address address = read_address(program);
  ASSERT_GT(address.port, 0);
  ServerFolder server(home.path() / "server");
  ASSERT_EQ(call_command(address, "save_pregen_controller_document",
                         {{"kind", "managed_world"}, {"documentId", "p1"}, {"document", server.profile()}})
                .status,
            200);
  // The large count keeps job-1 at work while it is paused, resumed and cancelled below. The
  // second job has 3 chunks because it has to finish.
  ASSERT_EQ(call_command(address, "stage_managed_pregen_job",
                         {{"profileId", "p1"}, {"job", ServerFolder::job("job-1", 100000)}})
                .status,
            200);

  // Without the operator's EULA nothing starts and the log is not touched.
  write_file(server.log, "earlier run\n");
  EXPECT_EQ(call_command(address, "launch_managed_pregen_runner", {{"profileId", "p1"}}).body,
            "server eula.txt is missing");
  EXPECT_EQ(read_file(server.log), "earlier run\n");
  EXPECT_EQ(call_command(address, "accept_pregen_eula", {{"profileId", "p1"}, {"accepted", true}}).status, 200);

  CommandReply launched = call_command(address, "launch_managed_pregen_runner", {{"profileId", "p1"}});
  const int pid = launched_pid(launched);
  ASSERT_GT(pid, 0) << launched.body;
  EXPECT_EQ(launched.body, R"({"profileId":"p1","running":true,"pid":)" + std::to_string(pid) + "}");
  // Launch and status must answer with the same text, pid included.
  EXPECT_EQ(call_command(address, "managed_pregen_runner_status", {{"profileId", "p1"}}).body, launched.body);
  // Its own session; its output in the log; nothing of the bridge.
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/1"), server.log);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/2"), server.log);
  EXPECT_EQ(sockets_of(pid), std::vector<std::string>{});

  const json::Json working = wait_for_state(address, "job-1", "running");
  EXPECT_EQ(working["total"], 100000);
  // Checked only once the job is running, since a launch reply alone does not say that the server
  // has got as far as holding its world.
  EXPECT_EQ(identity(server.world), pregen::kWorldRunning);
  // Unlike the refused launch above, a successful one starts the log afresh.
  EXPECT_EQ(read_file(server.log).find("earlier run"), std::string::npos);

  auto control = [&](const char* command) {
    return call_command(address, "control_managed_pregen_runner",
                        {{"profileId", "p1"}, {"jobId", "job-1"}, {"command", command}});
  };
  EXPECT_EQ(control("pause").body, "null");
  // The count at the pause is the mark the resumed job has to pass.
  const int paused_at = wait_for_state(address, "job-1", "paused")["generated"].get<int>();
  EXPECT_EQ(control("resume").body, "null");
  // The state alone would not prove progress. Paused at 40, for example, a status of "running"
  // with 40 is polled again and one with 41 is accepted.
  wait_for_status(address, "job-1 running on past chunk " + std::to_string(paused_at), [&](const json::Json& document) {
    return document.value("jobId", "") == "job-1" && document.value("state", "") == "running" &&
           document.value("generated", 0) > paused_at;
  });
  EXPECT_EQ(control("cancel").body, "null");
  wait_for_state(address, "job-1", "cancelled");
  // Commands are matched by case, so this is refused although "cancel" was accepted just before.
  EXPECT_EQ(control("Cancel").body, "unsupported managed runner control command");

  // A null answer says only that the stop was passed on. The server ends later, so the end is
  // polled before the world is checked.
  EXPECT_EQ(call_command(address, "stop_managed_pregen_runner", {{"profileId", "p1"}}).body, "null");
  wait_until_ended(address);
  EXPECT_EQ(identity(server.world), "free");
  // A stop after the end is the pipe's error, and the program lives on.
  EXPECT_EQ(call_command(address, "stop_managed_pregen_runner", {{"profileId", "p1"}}).body, "Broken pipe");
  // After the end a control command is refused in other words than a stop, which reports the pipe.
  EXPECT_EQ(control("resume").body, "managed runner is not active");

  // The next job on a fresh launch, to its end.
  ASSERT_EQ(
      call_command(address, "stage_managed_pregen_job", {{"profileId", "p1"}, {"job", ServerFolder::job("job-2", 3)}})
          .status,
      200);
  // The EULA accepted for the first launch still holds, so it is not accepted again.
  ASSERT_GT(launched_pid(call_command(address, "launch_managed_pregen_runner", {{"profileId", "p1"}})), 0);
  const json::Json completed = wait_for_state(address, "job-2", "completed");
  EXPECT_EQ(completed["generated"], 3);
  // Completed, the server stays up until it is told to stop.
  EXPECT_NE(call_command(address, "managed_pregen_runner_status", {{"profileId", "p1"}}).body.find(R"("running":true)"),
            std::string::npos);
  EXPECT_EQ(call_command(address, "stop_managed_pregen_runner", {{"profileId", "p1"}}).body, "null");
  wait_until_ended(address);
  EXPECT_EQ(identity(server.world), "free");
  // Read after the end, so that the lines of the shutdown are in it too. Job-1 must be absent
  // because this launch began a new log.
  const std::string log = read_file(server.log);
  EXPECT_EQ(log.find("job-1"), std::string::npos);
  EXPECT_NE(log.find("Done ("), std::string::npos) << log;
  EXPECT_NE(log.find("[VEYRA-PREGEN] completed chunks=3/3"), std::string::npos) << log;
  EXPECT_NE(log.find("All dimensions are saved"), std::string::npos) << log;
  EXPECT_EQ(program.stop_with(SIGTERM), 0);
}

// The server outlives the program, however it ends, and keeps its world;
// the next program knows nothing of it and is refused by the world's lock.
TEST(PregenRunnerProgram, ServerOutlivesTheProgram) {
  struct Ending {
    const char* what;
    // Puts the program in a process group of its own, so a signal to the whole group does not
    // reach the test itself.
    bool own_group;
    void (*end)(RunningProgram&);
  };
  // A negative pid signals a whole process group, as a terminal does on Ctrl+C. The server is in
  // another session and so in another group, and must not be hit. Lambdas without captures convert
  // to the plain function pointer in `Ending`.
  const Ending endings[] = {
      {"SIGTERM", false, [](RunningProgram& p) { ::kill(p.pid(), SIGTERM); }},
      {"Ctrl+C to its process group", true, [](RunningProgram& p) { ::kill(-p.pid(), SIGINT); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    TempDir home;
    ServerFolder server(home.path() / "server");
    // Kept outside the block because the server is examined after the first program is gone.
    int pid = -1;
    {
      RunningProgram first(home.path(), {}, {}, ending.own_group);
      const Address address = read_address(first);
      ASSERT_GT(address.port, 0);
      // The replies of these three calls are not checked one by one. A failed step shows up below,
      // as a launch without a pid or a job that never gets to run.
      call_command(address, "save_pregen_controller_document",
                   {{"kind", "managed_world"}, {"documentId", "p1"}, {"document", server.profile()}});
      call_command(address, "stage_managed_pregen_job",
                   {{"profileId", "p1"}, {"job", ServerFolder::job("job-1", 100000)}});
      call_command(address, "accept_pregen_eula", {{"profileId", "p1"}, {"accepted", true}});
      pid = launched_pid(call_command(address, "launch_managed_pregen_runner", {{"profileId", "p1"}}));
      ASSERT_GT(pid, 0);
      wait_for_state(address, "job-1", "running");
      ending.end(first);
      // The ending was sent on the line before. As a signal number 0 delivers nothing in POSIX,
      // and the expected result is the same 0 as after a SIGTERM.
      EXPECT_EQ(first.stop_with(0), 0);
    }
    // Signal 0 only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_EQ(identity(server.world), pregen::kWorldRunning);
    // It goes on writing its log with nobody reading its output.
    const auto size_then = fs::file_size(server.log);
    EXPECT_TRUE(wait_until("the server's log to grow", [&] { return fs::file_size(server.log) != size_then; }));

    // Uses the same home, so it finds the profile, the job and the EULA of the first program. What
    // it lacks is the running server: its status says not running while the server lives.
    RunningProgram second(home.path());
    const Address address = read_address(second);
    ASSERT_GT(address.port, 0);
    EXPECT_EQ(call_command(address, "managed_pregen_runner_status", {{"profileId", "p1"}}).body,
              R"({"profileId":"p1","running":false,"pid":null})");
    EXPECT_EQ(call_command(address, "stop_managed_pregen_runner", {{"profileId", "p1"}}).body,
              "managed runner was not started by VRL");
    // What holds its world tells the page of it.
    EXPECT_EQ(call_command(address, "inspect_managed_world_lock", {{"profileId", "p1"}}).body,
              R"({"held":true,"pid":)" + std::to_string(pid) + "}");
    const std::string log_before = read_file(server.log);
    EXPECT_EQ(call_command(address, "launch_managed_pregen_runner", {{"profileId", "p1"}}).body, pregen::kWorldRunning);
    // A prefix and not equality, because the living server may write on in the meantime. A refused
    // launch that emptied the log would break the prefix.
    EXPECT_TRUE(read_file(server.log).starts_with(log_before));

    // Ended by its id (its own session, so its own group), the world is free
    // and the next launch goes through.
    ::kill(-pid, SIGKILL);
    // The kill returns before the process is gone and its lock released, so the world is polled
    // until it is free.
    EXPECT_TRUE(wait_until("the world to be free", [&] { return identity(server.world) == "free"; }));
    EXPECT_EQ(call_command(address, "inspect_managed_world_lock", {{"profileId", "p1"}}).body,
              R"({"held":false,"pid":null})");
    // Nothing is registered or staged again; the launch works from what the first program stored.
    const int next = launched_pid(call_command(address, "launch_managed_pregen_runner", {{"profileId", "p1"}}));
    ASSERT_GT(next, 0);
    EXPECT_EQ(call_command(address, "stop_managed_pregen_runner", {{"profileId", "p1"}}).body, "null");
    wait_until_ended(address);
    EXPECT_EQ(second.stop_with(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace vrl::app
