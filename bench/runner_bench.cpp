// The managed runner's two status reads in the program itself, without the
// bridge: the registry's answer for a running server and the companion
// mod's status document read through its profile.
#include <signal.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/json_io.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/runner/managed_pregen_status.h"
#include "pregen/runner/managed_runner_registry.h"

namespace {

namespace fs = std::filesystem;

struct RunnerFolder {
  fs::path root;
  RunnerFolder() {
    std::random_device device;
    root = fs::temp_directory_path() / ("vrl-runner-bench-" + std::to_string(device()));
    fs::create_directories(root / "server" / "config" / "veyra_pregen");
    fs::create_directories(root / "server" / "world");
  }
  ~RunnerFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// A running child stands in for the server: the registry only polls it.
void BM_ManagedRunnerStatus(benchmark::State& state) {
  RunnerFolder folder;
  vrl::pregen::ManagedRunnerRegistry registry;
  auto launched = registry.launch("bench", {folder.root / "server", {"/bin/sleep", "100000"}});
  if (!launched) {
    state.SkipWithError(launched.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(registry.status("bench"));
  ::kill(-static_cast<pid_t>(*launched->pid), SIGKILL);
}
BENCHMARK(BM_ManagedRunnerStatus)->Unit(benchmark::kMicrosecond);

// A status document as the companion mod writes it, about 700 bytes.
void BM_ReadManagedPregenStatus(benchmark::State& state) {
  RunnerFolder folder;
  const fs::path server = folder.root / "server";
  vrl::json::Json profile = {
      {"schema", "veyra-relief-lab.pregen-managed-world.v2"},
      {"profileId", "bench"},
      {"serverRoot", server.string()},
      {"worldRoot", (server / "world").string()},
  };
  if (!vrl::pregen::save_pregen_document(folder.root / "app", vrl::pregen::PregenDocumentKind::managed_world, "bench",
                                         profile)) {
    state.SkipWithError("profile not saved");
    return;
  }
  std::ofstream(server / "config" / "veyra_pregen" / "status.json")
      << R"({"jobId":"job-1","state":"running","percent":12.5,"generated":1250,"total":10000,)"
         R"("chunksPerSecond":20.0,"etaSeconds":437,"elapsedMillis":62500,"failed":0,"interrupted":0,)"
         R"("heartbeatAtEpochMillis":1765843200000,"pending":8750,"inFlight":1,"lastTick":1250,)"
         R"("configuredWorkers":2,"heapUsedMiB":312,"heapMaxMiB":4096,"freeDiskMiB":120000,"availableProcessors":8})";
  for (auto _ : state) {
    auto document = vrl::pregen::read_managed_pregen_status(folder.root / "app", "bench");
    if (!document) state.SkipWithError(document.error().c_str());
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_ReadManagedPregenStatus)->Unit(benchmark::kMicrosecond);

}  // namespace
