/*
 * Measures the slow file work of pregeneration, from staging a job of a million chunks to
 * resetting and restoring chunks in a full world. Benchmarks that touch files build their own
 * temporary folder before the timed loop, and its owner deletes it when the benchmark returns. The
 * full-world ones share one world layout, and those that take 10,000 chunks share one chunk list,
 * so their figures can be set side by side. Memory growth is the peak at the end less the peak
 * read straight after a reset; the staging benchmarks do no reset.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <random>
#include <string>

#include "bench/process_memory.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/chunks/chunk_presence.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/chunk_restore.h"
#include "pregen/chunks/operations_package.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/runner/runtime_job.h"

namespace {

namespace fs = std::filesystem;
using vrl::bench::peak_rss_mib;
using vrl::bench::reset_peak_rss;

// A private folder for one benchmark, removed afterwards.
struct BenchFolder {
  fs::path path;
  // Two random draws go into the name, so that runs at the same time are very unlikely to share a
  // folder.
  BenchFolder() {
    std::random_device device;
    path = fs::temp_directory_path() / ("vrl-bench-" + std::to_string(device()) + std::to_string(device()));
    fs::create_directories(path);
  }
  // The overload taking an error code does not throw on a file system error; an exception leaving
  // a destructor would end the program.
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Creates the parent folders first, since opening a stream does not. The stream is a temporary,
// closed by the end of its statement, so the file can be read right after.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The page's runtime job for a 1000 x 1000 square: the JSON text as it
// arrives, parsed, checked against its managed world, written sorted and
// synced. The peak is the whole process's; run this benchmark alone
// (--benchmark_filter=StageRuntimeJob) for a figure of staging itself.
struct StagingSetup {
  BenchFolder folder;
  fs::path app;
  fs::path server;
  std::string text;
};

// The recorded hashes are taken from the very bytes written to disk: level.dat holds "level" and
// the JAR holds "jar". The job text repeats the profile's id and level hash, so a change to
// level.dat has to be made in the profile and in the job as well. When the profile cannot be
// saved, text, app and server stay empty.
bool prepare_staging(StagingSetup& setup) {
  BenchFolder& folder = setup.folder;
  const fs::path app = folder.path / "app";
  const fs::path server = folder.path / "server";
  write_file(server / "world" / "level.dat", "level");
  write_file(server / "mods" / "veyra_pregen-neoforge-0.1.0.jar", "jar");
  vrl::json::Json profile = {
      {"schema", "veyra-relief-lab.pregen-managed-world.v2"},
      {"profileId", "p1"},
      {"fingerprint", vrl::digest::sha256_hex("level")},
      {"serverRoot", server.string()},
      {"worldRoot", (server / "world").string()},
      {"loader", "neoforge"},
      {"dimensions", vrl::json::Json::array({{{"dimensionId", "minecraft:overworld"}}})},
      {"runtime",
       {{"runtimeArtifact", "mods/veyra_pregen-neoforge-0.1.0.jar"},
        {"runtimeArtifactSha256", vrl::digest::sha256_hex("jar")}}},
  };
  if (!vrl::pregen::save_pregen_document(app, vrl::pregen::PregenDocumentKind::managed_world, "p1", profile)) {
    return false;
  }
  std::string& text = setup.text;
  text = R"({"schema":"veyra-relief-lab.pregen-runtime-job.v2","jobId":"job-1","profileId":"p1",)"
         R"("profileFingerprint":")" +
         vrl::digest::sha256_hex("level") +
         R"(","dimensionId":"minecraft:overworld","operation":"generate","stopServerOnComplete":false,)"
         R"("resourceLimits":{"maxWorkers":24,"chunksPerTick":4,"minTicksBetweenBatches":0},"chunks":[)";
  for (int z = -500; z < 500; ++z) {
    for (int x = -500; x < 500; ++x) {
      text += "{\"x\":" + std::to_string(x) + ",\"z\":" + std::to_string(z) + "},";
    }
  }
  // Each of the 1000 * 1000 entries ended in a comma, so the last character is replaced, not added
  // to: the final {"x":499,"z":499}, becomes {"x":499,"z":499}]. This needs at least one entry.
  text.back() = ']';
  text += '}';
  setup.app = app;
  setup.server = server;
  return true;
}

// Call it after the loop and while the setup's folder still exists, because it takes the size of
// the job.json that staging wrote.
void report_staging(benchmark::State& state, const StagingSetup& setup) {
  state.counters["json_MB"] = static_cast<double>(setup.text.size()) / 1e6;
  state.counters["written_MB"] =
      static_cast<double>(fs::file_size(setup.server / "config" / "veyra_pregen" / "job.json")) / 1e6;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// From the JSON text as the bridge receives and reads it (a key given twice refused).
void BM_StageRuntimeJobMillionChunks(benchmark::State& state) {
  StagingSetup setup;
  if (!prepare_staging(setup)) return state.SkipWithError("profile not saved");
  vrl::json::ParseLimits limits;
  limits.refuse_duplicate_keys = true;
  for (auto _ : state) {
    // Parsing is inside the timed loop, from the same text on each pass; the decoded variant below
    // parses once, before its loop.
    auto job = vrl::json::parse(setup.text, limits);
    auto staged = vrl::pregen::write_runtime_job(setup.app, "p1", *job);
    if (!staged) state.SkipWithError(staged.error().c_str());
  }
  report_staging(state, setup);
}
BENCHMARK(BM_StageRuntimeJobMillionChunks)->Unit(benchmark::kMillisecond)->Iterations(3);

// The staging command's own work, from the decoded job.
void BM_StageDecodedRuntimeJobMillionChunks(benchmark::State& state) {
  StagingSetup setup;
  if (!prepare_staging(setup)) return state.SkipWithError("profile not saved");
  auto job = vrl::json::parse(setup.text);
  for (auto _ : state) {
    auto staged = vrl::pregen::write_runtime_job(setup.app, "p1", *job);
    if (!staged) state.SkipWithError(staged.error().c_str());
  }
  report_staging(state, setup);
}
BENCHMARK(BM_StageDecodedRuntimeJobMillionChunks)->Unit(benchmark::kMillisecond)->Iterations(3);

// The queue document with 1,000 jobs, saved over itself as the page does
// after every change.
vrl::json::Json queue_of_thousand_jobs() {
  vrl::json::Json jobs = vrl::json::Json::array();
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "job-" + std::to_string(1765700000000LL + i);
    // Job i selects the square from -i to i on both axes, so its side is 2i + 1 chunks: i = 3
    // gives 7 * 7 = 49. The largest, 1999 * 1999 = 3,996,001, still fits an int.
    jobs.push_back({
        {"schema", "veyra-relief-lab.pregen-job.v2"},
        {"jobId", id},
        {"profileId", "world-main"},
        {"profileFingerprint", vrl::digest::sha256_hex(id)},
        {"dimensionId", "minecraft:overworld"},
        {"operation", "generate"},
        {"selection", {{"kind", "rectangle"}, {"from", {{"x", -i}, {"z", -i}}}, {"to", {{"x", i}, {"z", i}}}}},
        {"selectionKey", R"({"kind":"rectangle","from":{"x":0,"z":0},"to":{"x":1,"z":1}})"},
        {"chunkCount", (2 * i + 1) * (2 * i + 1)},
        {"priority", 0},
        {"createdAt", 1765700000000LL + i},
        {"status", "queued"},
        {"resourceProfile", "balanced"},
        {"resourceLimits", {{"maxWorkers", 24}, {"chunksPerTick", 4}, {"minTicksBetweenBatches", 0}}},
    });
  }
  return {{"schema", "veyra-relief-lab.pregen-queue.v2"}, {"jobs", jobs}};
}

void BM_SaveQueueOfThousandJobs(benchmark::State& state) {
  BenchFolder folder;
  const vrl::json::Json queue = queue_of_thousand_jobs();
  for (auto _ : state) {
    auto saved =
        vrl::pregen::save_pregen_document(folder.path, vrl::pregen::PregenDocumentKind::queue, "controller", queue);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.counters["document_kB"] =
      static_cast<double>(fs::file_size(folder.path / "pregen-controller" / "queue-controller.json")) / 1e3;
}
BENCHMARK(BM_SaveQueueOfThousandJobs)->Unit(benchmark::kMillisecond);

// Its encoding alone; the rest of a save is the file system's.
void BM_EncodeQueueOfThousandJobs(benchmark::State& state) {
  const vrl::json::Json queue = queue_of_thousand_jobs();
  for (auto _ : state) benchmark::DoNotOptimize(vrl::json::dump_pretty_sorted(queue));
}
BENCHMARK(BM_EncodeQueueOfThousandJobs)->Unit(benchmark::kMillisecond);

// A world of 16 x 16 regions, each with its region, entities and poi file
// (768 files, 1 GB together) and every chunk present; the files stay in the
// page cache after being written.
void write_full_region_file(const fs::path& path) {
  // 2^30 / 768 rounds down to 1,398,101 bytes, so a world's files come to just under 1 GiB.
  // report_reset_memory repeats this formula and has to change with it.
  constexpr std::size_t kFileBytes = (std::size_t{1} << 30) / 768;
  std::string bytes(kFileBytes, '\0');
  for (std::size_t entry = 0; entry < 1024; ++entry) {
    // Sector offset 2 + entry, one sector long.
    const std::size_t sector = 2 + entry;
    // A location entry is four bytes: the sector offset, high byte first, then the length in
    // sectors. Entry 0 becomes 00 00 02 01; entry 1023 has sector 1025 (0x401) and becomes 00 04
    // 01 01. Sectors 0 and 1 are the file's header.
    bytes[4 * entry] = static_cast<char>(sector >> 16);
    bytes[4 * entry + 1] = static_cast<char>(sector >> 8);
    bytes[4 * entry + 2] = static_cast<char>(sector);
    bytes[4 * entry + 3] = 1;
  }
  write_file(path, bytes);
}

void write_full_world(const fs::path& dimension) {
  // Regions -8 to 7 on each axis hold chunks -256 to 255, as a region is 32 chunks wide. The chunk
  // lists below rely on these bounds.
  for (int rx = -8; rx < 8; ++rx) {
    for (int rz = -8; rz < 8; ++rz) {
      const std::string name = "r." + std::to_string(rx) + "." + std::to_string(rz) + ".mca";
      for (const char* sub : {"region", "entities", "poi"}) write_full_region_file(dimension / sub / name);
    }
  }
  // The world's own write-back is not part of what is measured.
  ::sync();
}

void BM_ChunkPresenceOfFullWorld(benchmark::State& state) {
  BenchFolder folder;
  write_full_world(folder.path);
  std::vector<vrl::pregen::ChunkCoordinate> chunks;
  for (int x = -256; x < 256; ++x) {
    for (int z = -256; z < 256; ++z) chunks.push_back({x, z});
  }
  // Done after the world and the chunk list are built, so that neither counts as growth. Straight
  // after a reset the peak is about the present resident size, which makes it the baseline.
  reset_peak_rss();
  const double rss_before = peak_rss_mib();
  std::size_t present = 0;
  for (auto _ : state) {
    auto rows = vrl::pregen::inspect_chunk_presence(folder.path, chunks);
    if (!rows) return state.SkipWithError(rows.error().c_str());
    // Set back on each pass, so the counter shows one pass and not a sum. A chunk counts only with
    // its terrain, entities and poi all present.
    present = 0;
    for (const auto& row : *rows) present += row.terrain && row.entities && row.poi;
  }
  state.counters["chunks_present"] = static_cast<double>(present);
  state.counters["peak_rss_growth_MiB"] = peak_rss_mib() - rss_before;
}
BENCHMARK(BM_ChunkPresenceOfFullWorld)->Unit(benchmark::kMillisecond)->Iterations(3);

// Declared here because the package benchmark uses it ahead of its definition.
std::vector<vrl::pregen::ChunkCoordinate> chunks_over_every_region();

// The package of 10,000 chunks spread over all 256 regions: every one of
// the 768 files copied, synced and hashed (1 GB), then the manifest.
void BM_OperationsPackageOfTenThousandChunks(benchmark::State& state) {
  BenchFolder folder;
  const fs::path dimension = folder.path / "world";
  write_full_world(dimension);
  auto world = vrl::shell::HeldFolder::open(dimension);
  if (!world) return state.SkipWithError("cannot open the world");
  auto folders = vrl::pregen::DimensionFolders::hold(*world, ".");
  if (!folders) return state.SkipWithError(folders.error().c_str());
  const auto chunks = chunks_over_every_region();
  reset_peak_rss();
  const double rss_before = peak_rss_mib();
  int run = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    // Each pass gets an id of its own, and the ops folder lies beside the dimension folder, apart
    // from the files being copied.
    auto package =
        vrl::pregen::create_operations_package(*folders, folder.path / "ops", "op-" + std::to_string(run++), chunks);
    if (!package) return state.SkipWithError(package.error().c_str());
    files = package->files.size();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_rss_growth_MiB"] = peak_rss_mib() - rss_before;
}
BENCHMARK(BM_OperationsPackageOfTenThousandChunks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The chunk set of the package benchmark: 10,000 chunks over all 256 regions.
std::vector<vrl::pregen::ChunkCoordinate> chunks_over_every_region() {
  std::vector<vrl::pregen::ChunkCoordinate> chunks;
  for (int i = 0; i < 10'000; ++i) {
    // The region changes at every step, and i / 256 picks the place within it. As 10,000 = 39 *
    // 256 + 16, the first 16 regions get 40 chunks and the others 39. For i = 9999, region is 15
    // and local is 39, so x = 7 * 32 + 7 = 231 and z = -8 * 32 + 1 = -255.
    const int region = i % 256;
    const int local = i / 256;
    chunks.push_back({(region % 16 - 8) * 32 + local % 32, (region / 16 - 8) * 32 + local / 32});
  }
  return chunks;
}

// The full world registered as a managed world in its own config folder.
struct ManagedFullWorld {
  // Has to stay the first member: config and world are built from folder.path, and members are
  // initialised in declaration order.
  BenchFolder folder;
  fs::path config = folder.path / "config";
  fs::path world = folder.path / "world";
  // A constructor cannot return a result, so the outcome of the save is kept here for callers to
  // check first.
  bool ready = false;
  ManagedFullWorld() {
    write_full_world(world);
    write_file(world / "level.dat", "level");
    // The three roots name the subfolders that write_full_world fills, and the fingerprint is the
    // hash of the level.dat written just above.
    const vrl::json::Json profile = {
        {"schema", "veyra-relief-lab.pregen-managed-world.v2"},
        {"profileId", "p1"},
        {"worldRoot", world.string()},
        {"fingerprint", vrl::digest::sha256_hex("level")},
        {"dimensions", vrl::json::Json::array({{{"dimensionId", "minecraft:overworld"},
                                                {"regionRoot", "region"},
                                                {"entityRoot", "entities"},
                                                {"poiRoot", "poi"}}})},
    };
    ready = vrl::pregen::save_pregen_document(config, vrl::pregen::PregenDocumentKind::managed_world, "p1", profile)
                .has_value();
  }
};

// Peak resident memory may grow by twice the largest region file plus 64 MB.
void report_reset_memory(benchmark::State& state, double rss_before) {
  // One file is 1,398,101 / 1,048,576 = 1.33 MiB, so the allowance is 2.67 + 61.04 = 63.70 MiB. It
  // is reported beside the growth, not enforced.
  const double largest_mib = static_cast<double>((std::size_t{1} << 30) / 768) / (1024.0 * 1024.0);
  state.counters["peak_rss_growth_MiB"] = peak_rss_mib() - rss_before;
  state.counters["allowed_growth_MiB"] = 2 * largest_mib + 64e6 / (1024.0 * 1024.0);
}

// Backup of all 768 files, checks, synced swaps, verification and journal.
// Run alone for the memory figure (--benchmark_filter=ChunkReset).
void BM_ChunkResetOfTenThousandChunks(benchmark::State& state) {
  ManagedFullWorld managed;
  if (!managed.ready) return state.SkipWithError("profile not saved");
  const auto chunks = chunks_over_every_region();
  reset_peak_rss();
  const double rss_before = peak_rss_mib();
  std::size_t files = 0;
  int run = 0;
  for (auto _ : state) {
    // The reset changes the world's files, so with more than one iteration the later passes would
    // start from an already reset world.
    auto package = vrl::pregen::reset_managed_dimension_chunks(managed.config, "p1", "minecraft:overworld",
                                                               "reset-" + std::to_string(run++), chunks, {});
    if (!package) return state.SkipWithError(package.error().c_str());
    files = package->files.size();
  }
  state.counters["files"] = static_cast<double>(files);
  report_reset_memory(state, rss_before);
}
BENCHMARK(BM_ChunkResetOfTenThousandChunks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The restore of that reset's package: checksums, then 768 synced swaps.
void BM_ChunkRestoreOfTenThousandChunks(benchmark::State& state) {
  ManagedFullWorld managed;
  if (!managed.ready) return state.SkipWithError("profile not saved");
  // This setup runs outside the timed loop. Its package id has to be the one the restore is given
  // below.
  auto package = vrl::pregen::reset_managed_dimension_chunks(managed.config, "p1", "minecraft:overworld", "reset-0",
                                                             chunks_over_every_region(), {});
  if (!package) return state.SkipWithError(package.error().c_str());
  // Placed after the reset, so that the peak the reset reached is not charged to the restore.
  reset_peak_rss();
  const double rss_before = peak_rss_mib();
  for (auto _ : state) {
    auto restored =
        vrl::pregen::restore_managed_dimension_chunks(managed.config, "p1", "minecraft:overworld", "reset-0");
    if (!restored) return state.SkipWithError(restored.error().c_str());
  }
  state.counters["files"] = static_cast<double>(package->files.size());
  report_reset_memory(state, rss_before);
}
BENCHMARK(BM_ChunkRestoreOfTenThousandChunks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
