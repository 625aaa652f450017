// A trial boot of the Java fake server that floods 200 MB on each stream
// before readiness: the program's memory grows by far less than the flood
// (the bar: within 64 MB of idle). Run it alone for a figure of its own
// (--benchmark_filter=TrialBootFlood).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "pregen/runner/trial_boot.h"

namespace {

namespace fs = std::filesystem;
using vrl::bench::peak_rss_mib;
using vrl::bench::reset_peak_rss;
using vrl::bench::rss_mib;

void BM_TrialBootFlood(benchmark::State& state) {
  const fs::path server = fs::temp_directory_path() / ("vrl-bench-boot-" + std::to_string(std::random_device{}()));
  const std::string args_file = "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt";
  fs::create_directories((server / args_file).parent_path());
  std::ofstream(server / args_file) << "-cp " << VRL_FAKE_SERVER_JAR << " FakeNeoforgeServer\n";
  std::ofstream(server / "eula.txt") << "eula=true\n";
  std::ofstream(server / "fake-server.properties") << "mode=flood\nfloodBytes=" << 200u * 1024u * 1024u << "\n";
  const std::vector<std::string> arguments = {"-Xmx256M",   "@" + (server / args_file).string(),  "nogui",
                                              "--universe", (server / "vrl-validation").string(), "--world",
                                              "probe"};
  double growth = 0;
  bool ready = false;
  for (auto _ : state) {
    reset_peak_rss();
    const double idle = rss_mib();
    auto booted = vrl::pregen::run_validation_server(VRL_JAVA_EXECUTABLE, server, arguments);
    growth = peak_rss_mib() - idle;
    if (!booted) {
      state.SkipWithError(booted.error().c_str());
      break;
    }
    ready = booted->ready;
  }
  state.counters["peak_growth_MiB"] = growth;
  state.counters["ready"] = ready ? 1 : 0;
  std::error_code ignored;
  fs::remove_all(server, ignored);
}
BENCHMARK(BM_TrialBootFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
