#pragma once
// A registered managed world whose server is the Java fake of the NeoForge
// server with the companion mod: the launch-argument file names the fake's
// jar, the EULA is accepted and a job of `chunks` chunks is staged.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/json_io.h"
#include "platform/test_support/hang_guard.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/runner/managed_pregen_status.h"
#include "pregen/runner/managed_runner.h"
#include "pregen/runner/pregen_eula.h"
#include "pregen/runner/runtime_job.h"

namespace vrl::pregen::testing {

inline constexpr char kFakeArgsFile[] = "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt";

struct ManagedServerWorld : ManagedWorldFixture {
  ManagedRunnerRegistry registry;

  explicit ManagedServerWorld(int chunks = 4) {
    write_file(server / kFakeArgsFile, std::string("-cp ") + VRL_FAKE_SERVER_JAR + " FakeNeoforgeServer\n");
    profile["runtime"]["javaExecutable"] = VRL_JAVA_EXECUTABLE;
    profile["runtime"]["launchArgsFile"] = kFakeArgsFile;
    profile["runtime"]["maxHeapMiB"] = 512;
    save();
    fake_settings("normal", 20);
    EXPECT_TRUE(write_eula_acceptance(server));
    stage(chunks);
  }

  // The fake's mode and the milliseconds it spends on each chunk.
  void fake_settings(const std::string& mode, int chunk_millis) const {
    write_file(server / "fake-server.properties",
               "mode=" + mode + "\nchunkMillis=" + std::to_string(chunk_millis) + "\n");
  }

  void stage(int chunks) {
    json::Json staged = job();
    staged["chunks"] = json::Json::array();
    for (int x = 0; x < chunks; ++x) staged["chunks"].push_back({{"x", x}, {"z", 0}});
    auto written = write_runtime_job(app, "p1", staged);
    EXPECT_TRUE(written) << written.error();
  }

  Result<ManagedRunnerStatus> launch() { return launch_managed_pregen_job(registry, app, "p1"); }

  bool running() {
    auto status = registry.status("p1");
    return status && status->running;
  }

  // Polls as the page does, until the server has ended.
  void wait_until_ended() {
    EXPECT_TRUE(vrl::testing::wait_until("the server to end", [&] { return !running(); }));
  }

  // The companion mod's status document once its state is `state` (an empty
  // object, and a failure, when that never comes).
  json::Json wait_for_state(const std::string& state) {
    json::Json found = json::Json::object();
    EXPECT_TRUE(vrl::testing::wait_until("the job's state " + state, [&] {
      auto document = read_managed_pregen_status(app, "p1");
      if (!document || !document->is_object() || document->value("state", "") != state) return false;
      found = *document;
      return true;
    }));
    return found;
  }

  fs::path controller_log() const { return server / "config" / "veyra_pregen" / "controller.log"; }
};

}  // namespace vrl::pregen::testing
