// The console program's region analytics, probe and terrain export: the
// whole command as a child process (wall and CPU time, peak resident memory),
// pinned to one CPU or free to use every CPU this process may, so the two
// show how the commands' rows spread over the cores; and the loading and
// installation of a stack in process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/cli_profile.h"
#include "diagnostics/terrain_fixture_forms.h"
#include "diagnostics/tests/terrain_test_tile.h"
#include "platform/test_support/zip_fixture.h"
#include "worldgen_core/sampler/service/sampler_service.h"
#include "worldgen_core/sampler/service/stack_install.h"

namespace {

namespace fs = std::filesystem;
using namespace vrl;

constexpr char kDeeperKey[] = "datapack_zip:datapacks/deeper-oceans.zip";

// A profile folder holding the real deeper-oceans datapack as a ZIP.
struct DeeperOceansProfile {
  fs::path root = fs::temp_directory_path() / ("vrl-bench-analytics-" + std::to_string(::getpid()));
  DeeperOceansProfile() {
    vrl::testing::write_zip_of_folder(root / "datapacks/deeper-oceans.zip",
                                      fs::path(VRL_BENCH_REALDATA_DIR) / "datapacks/deeper-oceans");
  }
  ~DeeperOceansProfile() { fs::remove_all(root); }
};

// Loading the profile (its preview stack) and installing it on a private
// one-worker service, as the command does before its scan.
void BM_AnalyticsRegionLoadAndInstall(benchmark::State& state) {
  DeeperOceansProfile profile;
  const diagnostics::CliOptions options = {{"--profile", profile.root.string()}};
  for (auto _ : state) {
    auto loaded = diagnostics::load_cli_profile(options, {kDeeperKey});
    if (!loaded) {
      state.SkipWithError(loaded.error().message.c_str());
      return;
    }
    auto service = wg::spawn_sampler_threads(1);
    auto installed = wg::apply_preview_stack(*service, "analytics-region:1", loaded->payload_text, std::nullopt);
    if (!installed) {
      state.SkipWithError(installed.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_AnalyticsRegionLoadAndInstall)->Unit(benchmark::kMillisecond)->UseRealTime();

// The profile's stack installed once, then one of its noises changed over it
// as parameter discovery changes it, a new revision each time.
void BM_DeeperOceansNoiseChangeOverBase(benchmark::State& state) {
  DeeperOceansProfile profile;
  const diagnostics::CliOptions options = {{"--profile", profile.root.string()}};
  auto loaded = diagnostics::load_cli_profile(options, {kDeeperKey});
  auto service = wg::spawn_sampler_threads(1);
  if (!loaded || !service || !wg::apply_preview_stack(*service, "base:1", loaded->payload_text, std::nullopt)) {
    state.SkipWithError("base not installed");
    return;
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::vector<wg::StackNumericChange> changes{
        {wg::StackChangeKind::noise, "minecraft:erosion", "/amplitudes/0", 1.0 + 0.01 * static_cast<double>(++n % 50)}};
    if (!wg::apply_preview_stack(*service, "over:" + std::to_string(n), "{}", "base:1", changes)) {
      state.SkipWithError("not installed");
    }
  }
}
BENCHMARK(BM_DeeperOceansNoiseChangeOverBase)->Unit(benchmark::kMillisecond);

enum class Cores { one, all };

// Runs the program once per iteration with `arguments` and records its wall
// and CPU time and its peak resident memory. On one core the child is pinned
// to the CPU this thread runs on (it inherits the mask), and so samples with
// one thread; on all it may use every CPU this process may, and samples with
// as many threads, the commands' default.
void measure_command(benchmark::State& state, Cores cores, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VRL_BENCH_DIAGNOSTICS_PATH);
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  cpu_set_t before;
  sched_getaffinity(0, sizeof before, &before);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  const cpu_set_t& child_cpus = cores == Cores::one ? one : before;
  for (auto _ : state) {
    sched_setaffinity(0, sizeof child_cpus, &child_cpus);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    sched_setaffinity(0, sizeof before, &before);
    if (spawned != 0) {
      state.SkipWithError("cannot start vrl_diagnostics");
      return;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("vrl_diagnostics failed");
      return;
    }
    state.SetIterationTime(wall);
    state.counters["cores"] = CPU_COUNT(&child_cpus);
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    state.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  }
}

// `analytics region --grid-size 1024` over a square of 16,384 blocks.
void measure_analytics_region(benchmark::State& state, Cores cores) {
  DeeperOceansProfile profile;
  measure_command(
      state, cores,
      {"analytics", "region", "--json", "--profile", profile.root.string(), "--source", kDeeperKey, "--grid-size",
       "1024", "--min-x", "-8192", "--min-z", "-8192", "--max-x", "8192", "--max-z", "8192"});
}
void BM_AnalyticsRegionCommandOneCore(benchmark::State& state) { measure_analytics_region(state, Cores::one); }
BENCHMARK(BM_AnalyticsRegionCommandOneCore)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
void BM_AnalyticsRegionCommandAllCores(benchmark::State& state) { measure_analytics_region(state, Cores::all); }
BENCHMARK(BM_AnalyticsRegionCommandAllCores)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// `terrain export` of 1024 x 1024 cells at step 1 in the JSON form: one tile
// of 1026 x 1026 Exact samples on the private service, whose workers share
// its rows, the fixture, its JSON form and its publishing, end to end.
void measure_terrain_export(benchmark::State& state, Cores cores) {
  DeeperOceansProfile profile;
  measure_command(state, cores,
                  {"terrain",
                   "export",
                   "--json",
                   "--profile",
                   profile.root.string(),
                   "--source",
                   kDeeperKey,
                   "--min-x",
                   "-512",
                   "--min-z",
                   "-512",
                   "--max-x",
                   "512",
                   "--max-z",
                   "512",
                   "--step",
                   "1",
                   "--output",
                   (profile.root / "fixture.json").string(),
                   "--force"});
}
void BM_TerrainExportCommandOneCore(benchmark::State& state) { measure_terrain_export(state, Cores::one); }
BENCHMARK(BM_TerrainExportCommandOneCore)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
void BM_TerrainExportCommandAllCores(benchmark::State& state) { measure_terrain_export(state, Cores::all); }
BENCHMARK(BM_TerrainExportCommandAllCores)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The JSON form of a fixture of 1024 x 1024 cells, from a tile made here
// with whole and fractional heights and six biomes.
void BM_TerrainFixtureJsonForm(benchmark::State& state) {
  constexpr std::int32_t kCells = 1024;
  diagnostics::TerrainExportRequest request;
  request.minX = -kCells / 2;
  request.minZ = -kCells / 2;
  request.maxX = kCells / 2;
  request.maxZ = kCells / 2;
  const auto tile = diagnostics::testing::make_tile(
      kCells + 2, 1.0,
      {"minecraft:plains", "minecraft:deep_ocean", "minecraft:forest", "minecraft:river", "minecraft:beach",
       "minecraft:stony_peaks"},
      [](std::int64_t i, std::int64_t j) {
        const double height = 40.0 + static_cast<double>((i * 7 + j * 13) % 90) + ((i + j) % 4 == 0 ? 0.5 : 0.0);
        return diagnostics::testing::TileSample{height, static_cast<std::uint16_t>((i / 37 + j / 53) % 6)};
      });
  const auto fixture = diagnostics::export_terrain_fixture(request, kCells, kCells, tile);
  if (!fixture) {
    state.SkipWithError(fixture.error().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto written = diagnostics::write_terrain_fixture_json(*fixture);
    bytes = written->size();
    benchmark::DoNotOptimize(written);
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TerrainFixtureJsonForm)->Unit(benchmark::kMillisecond)->UseRealTime();

void measure_probe(benchmark::State& state, Cores cores, const char* noise) {
  DeeperOceansProfile profile;
  measure_command(state, cores, {"probe",      "--json",   "--profile",   profile.root.string(),
                                 "--source",   kDeeperKey, "--kind",      "noise",
                                 "--resource", noise,      "--pointer",   "/firstOctave",
                                 "--value",    "-9",       "--grid-size", "256",
                                 "--min-x",    "-8192",    "--min-z",     "-8192",
                                 "--max-x",    "8192",     "--max-z",     "8192"});
}

// `probe --grid-size 256` over a square of 16,384 blocks with one noise
// override: two point samples and one scan of 256 x 256 per stack. The
// temperature is read by no terrain function, so the candidate's scan
// keeps the baseline's surfaces and samples only biomes.
void BM_ProbeCommandOneCore(benchmark::State& state) { measure_probe(state, Cores::one, "minecraft:temperature"); }
BENCHMARK(BM_ProbeCommandOneCore)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
void BM_ProbeCommandAllCores(benchmark::State& state) { measure_probe(state, Cores::all, "minecraft:temperature"); }
BENCHMARK(BM_ProbeCommandAllCores)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The same with an override the final density reads (the continentalness):
// both scans search every surface.
void BM_ProbeCommandTerrainOverrideOneCore(benchmark::State& state) {
  measure_probe(state, Cores::one, "minecraft:continentalness");
}
BENCHMARK(BM_ProbeCommandTerrainOverrideOneCore)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
void BM_ProbeCommandTerrainOverrideAllCores(benchmark::State& state) {
  measure_probe(state, Cores::all, "minecraft:continentalness");
}
BENCHMARK(BM_ProbeCommandTerrainOverrideAllCores)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
