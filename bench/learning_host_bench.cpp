// The console program's host and learning store, driven as the page's
// client would: request lines into `vrl_diagnostics host`, each timed from
// the write to its answer line; and `learning runs` run as a command over a
// filled store. Per-request times are reported as medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/learning_database.h"
#include "diagnostics/learning_store_writes.h"
#include "diagnostics/tests/vanilla_stack_document.h"
#include "platform/json_io.h"

namespace {

namespace fs = std::filesystem;
using namespace vrl;
using Clock = std::chrono::steady_clock;

// A host child with pipes on its standard input and output.
class Host {
 public:
  Host() {
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = VRL_BENCH_DIAGNOSTICS_PATH;
    std::string word = "host";
    char* argv[] = {program.data(), word.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Host() {
    close(in_);  // end of input ends the host
    close(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The CPU time the host has used so far, in ms (user and system).
  double cpu_ms() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
      if (i >= 12) ticks += std::stod(field);
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // Sends one line and waits for its answer; empty when the host is gone.
  std::string ask(const std::string& line) {
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t put = write(in_, rest.data(), rest.size());
      if (put <= 0) return "";
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    // Only the bytes read since the last look can hold the line feed: an
    // answer of megabytes is not searched again for every chunk.
    std::size_t searched = 0;
    std::size_t feed;
    while ((feed = pending_.find('\n', searched)) == std::string::npos) {
      searched = pending_.size();
      char buffer[1 << 16];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return "";
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    std::string answer = pending_.substr(0, feed);
    pending_.erase(0, feed + 1);
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

bool answered_ok(const std::string& answer) { return answer.starts_with(R"({"ok":true)"); }

std::string line_of(const json::SortedJson& request) { return json::dump_compact(request) + "\n"; }

json::SortedJson vanilla_upload(const std::string& revision, const std::string& seed) {
  const json::SortedJson payload = vrl::diagnostics::testing::vanilla_stack_document(seed);
  return {{"requestId", "u"}, {"command", "upload"}, {"revision", revision}, {"payload", payload}};
}

// Times one request per iteration; reports the median and the slowest, and
// the host's mean CPU time per request (all its threads), which a machine
// busy with other work does not stretch the way it stretches wall time.
template <typename Request>
void time_requests(benchmark::State& state, Host& host, Request&& request) {
  std::vector<double> ms;
  std::int64_t n = 0;
  const double cpu_before = host.cpu_ms();
  for (auto _ : state) {
    const std::string line = request(n++);
    const auto start = Clock::now();
    const std::string answer = host.ask(line);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!answered_ok(answer)) {
      state.SkipWithError(("host answered: " + answer.substr(0, 300)).c_str());
      return;
    }
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
  state.counters["host_cpu_ms"] = (host.cpu_ms() - cpu_before) / static_cast<double>(ms.size());
}

// A metrics request of grid size 32 on a vanilla revision uploaded once.
void BM_HostMetricsGrid32(benchmark::State& state) {
  Host host;
  if (!answered_ok(host.ask(line_of(vanilla_upload("v:1", "0"))))) {
    state.SkipWithError("upload failed");
    return;
  }
  const std::string line = line_of({{"requestId", "m"},
                                    {"command", "metrics"},
                                    {"revision", "v:1"},
                                    {"minBlockX", -2048},
                                    {"minBlockZ", -2048},
                                    {"maxBlockX", 2048},
                                    {"maxBlockZ", 2048},
                                    {"gridSize", 32}});
  time_requests(state, host, [&](std::int64_t) { return line; });
}
BENCHMARK(BM_HostMetricsGrid32)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();

// An upload of the vanilla stack document; a new seed each time, so no
// earlier compilation is reused.
void BM_HostUploadVanilla(benchmark::State& state) {
  Host host;
  time_requests(state, host, [](std::int64_t n) {
    return line_of(vanilla_upload("v:" + std::to_string(n), std::to_string(1000 + n)));
  });
}
BENCHMARK(BM_HostUploadVanilla)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// An observation of about 1 KB, as the tuner records them.
json::SortedJson observation_of(const std::string& id, const std::string& run, const std::string& profile,
                                std::int64_t n) {
  json::SortedJson controls = json::SortedJson::array();
  for (int i = 0; i < 6; ++i) {
    controls.push_back({{"kind", "noise"},
                        {"resourceId", "minecraft:temperature"},
                        {"pointer", "/amplitudes/" + std::to_string(i)},
                        {"value", 0.125 * static_cast<double>(i + n % 7)}});
  }
  char measured[40];
  std::snprintf(measured, sizeof measured, "2026-07-11T09:%02lld:%02lld.%03lldZ",
                static_cast<long long>(n / 60000 % 60), static_cast<long long>(n / 1000 % 60),
                static_cast<long long>(n % 1000));
  return {{"observationId", id},
          {"runId", run},
          {"profileKey", profile},
          {"goalKey", "group:minecraft:desert:80:1"},
          {"context", {{"seed", "0"}, {"baselineFingerprint", "learning-resources:abc|[]"}}},
          {"phase", "primary_exploration"},
          {"controls", controls},
          {"metrics", nullptr},
          {"targetMix", {{"minecraft:desert", 0.5 * static_cast<double>(n % 200)}}},
          {"objectiveScore", 0.5},
          {"terrainDrift", 0.25},
          {"dangerSignals", json::SortedJson::array()},
          {"eligibleForLearning", true},
          {"measuredAt", std::string(measured)}};
}

json::SortedJson identity_of(const std::string& key) {
  return {{"schema", "veyra-relief-lab-next.learning-profile.v1"},
          {"profileKey", key},
          {"dimension", "minecraft:overworld"}};
}

struct StoreFolder {
  fs::path root = fs::temp_directory_path() / ("vrl-bench-learning-" + std::to_string(::getpid()));
  std::string db = (root / "learning.db").string();
  StoreFolder() { fs::create_directories(root); }
  ~StoreFolder() { fs::remove_all(root); }
};

// `runs` runs of one profile sharing `observations` observations, written
// in one transaction through the store's own schema.
bool fill_store(const std::string& db, int runs, int observations) {
  auto connection = diagnostics::open_learning_database(db);
  if (!connection) return false;
  sqlite3* c = connection->get();
  const std::string key = "learning:bench";
  if (!diagnostics::upsert_learning_profile(c, {key, diagnostics::unix_ms_timestamp(), identity_of(key)})) return false;
  for (int r = 0; r < runs; ++r) {
    char started[40];
    std::snprintf(started, sizeof started, "2026-07-%02dT09:00:00.000Z", 1 + r % 28);
    json::SortedJson context = {{"runId", "run-" + std::to_string(r)}, {"goalKey", "group:minecraft:desert:80:1"}};
    if (!diagnostics::insert_learning_run(c, {"run-" + std::to_string(r), key, "running", started, context, {}})) {
      return false;
    }
  }
  sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(c, "INSERT INTO learning_observations VALUES (?1, ?2, ?3, ?4, 1, ?5)", -1, &insert, nullptr);
  for (int n = 0; n < observations; ++n) {
    const std::string run = "run-" + std::to_string(n % runs);
    const std::string id = run + ":observation:" + std::to_string(n);
    const auto observation = observation_of(id, run, key, n);
    const std::string text = json::dump_compact(observation);
    const std::string measured = observation["measuredAt"];
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, run.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, measured.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) return false;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// learning.observe: the host opens the file, inserts, commits and closes.
void BM_HostLearningObserve(benchmark::State& state) {
  StoreFolder folder;
  if (!fill_store(folder.db, 1, 0)) {
    state.SkipWithError("cannot fill the store");
    return;
  }
  Host host;
  time_requests(state, host, [&](std::int64_t n) {
    const std::string id = "run-0:live:" + std::to_string(n);
    return line_of({{"requestId", std::to_string(n)},
                    {"command", "learning.observe"},
                    {"databasePath", folder.db},
                    {"payload", observation_of(id, "run-0", "learning:bench", n)}});
  });
}
BENCHMARK(BM_HostLearningObserve)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

// learning.load of a profile with 10,000 observations of about 1 KB.
void BM_HostLearningLoad10k(benchmark::State& state) {
  StoreFolder folder;
  if (!fill_store(folder.db, 100, 10000)) {
    state.SkipWithError("cannot fill the store");
    return;
  }
  Host host;
  const std::string line = line_of({{"requestId", "l"},
                                    {"command", "learning.load"},
                                    {"databasePath", folder.db},
                                    {"payload", identity_of("learning:bench")}});
  std::size_t bytes = 0;
  time_requests(state, host, [&](std::int64_t) { return line; });
  bytes = host.ask(line).size();
  state.counters["answer_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_HostLearningLoad10k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// `learning runs` over 100 runs and 10,000 observations, the whole command.
void BM_LearningRunsCommand100x10k(benchmark::State& state) {
  StoreFolder folder;
  if (!fill_store(folder.db, 100, 10000)) {
    state.SkipWithError("cannot fill the store");
    return;
  }
  std::vector<std::string> arguments = {
      VRL_BENCH_DIAGNOSTICS_PATH, "learning",        "runs", "--json", "--db", folder.db,
      "--target-biome",           "minecraft:desert"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<double> ms;
  std::vector<double> cpu_ms;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned == 0) wait4(pid, &status, 0, &usage);
    cpu_ms.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("learning runs failed");
      return;
    }
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu_ms.begin(), cpu_ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["median_cpu_ms"] = cpu_ms[cpu_ms.size() / 2];
}
BENCHMARK(BM_LearningRunsCommand100x10k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
