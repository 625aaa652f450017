/*
 * Times the loading of a profile summary in two states: with the cache folder deleted before each
 * pass, and with a load already done beforehand. Both benchmarks go through bench_pack(), which
 * writes the synthetic pack at its first call and hands out the same one afterwards. They share
 * that pack's cache folder, so each brings it into the state it needs outside its timed part. The
 * cold load also reports the largest memory growth among its passes, read from the kernel's
 * figures for this process.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/cache/source_profile_cache.h"
#include "profiles/profile_scan.h"

// Scanning a large modpack: 300 mod JARs and 20 datapack ZIPs, 1 GB in all,
// 3,000 biome definitions, 400 structure sets and 60,000 other entries. The
// pack is generated once per run, only when one of these benchmarks runs
// (tests never run them), in a temporary folder removed at exit.

namespace {

namespace fs = std::filesystem;
using namespace vrl;

constexpr int kMods = 300;
constexpr int kDatapacks = 20;
constexpr int kArchives = kMods + kDatapacks;
constexpr int kBiomes = 3000;
constexpr int kStructureSets = 400;
constexpr int kOtherEntries = 60000;
constexpr std::uint64_t kTotalBytes = 1'000'000'000;

void add_entry(zip_t* archive, const std::string& name, const std::string& bytes, bool stored) {
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  // Fails when the archive already has an entry of this name, as no overwrite flag is given, so
  // names must be unique within an archive. The compression call needs the index returned here.
  zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) throw std::runtime_error("cannot add " + name);
  zip_set_file_compression(archive, index, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
}

struct BenchPack {
  fs::path root;
  fs::path profile;
  fs::path cache_folder;

  BenchPack() {
    // The process id keeps two runs at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("vrl-bench-pack-" + std::to_string(::getpid()));
    profile = root / "instances/Big/.minecraft";
    cache_folder = root / "cache";
    fs::create_directories(profile / "mods");
    fs::create_directories(profile / "datapacks");
    fs::create_directories(profile / "config");
    fs::create_directories(profile / "resourcepacks");
    std::ofstream(root / "instances/Big/mmc-pack.json")
        << R"({"components":[{"uid":"net.minecraft","version":"1.21.1"},{"uid":"net.neoforged","version":"21.1.77"}]})";
    for (int i = 0; i < 40; ++i) std::ofstream(profile / "config" / ("mod" + std::to_string(i) + ".toml")) << "a = 1\n";

    // One block of incompressible bytes, sliced for the other entries, which
    // are stored so that the archives reach their size.
    std::mt19937_64 random(19);
    // 2^20 is a multiple of 8, so the last eight-byte copy ends exactly at the end of the block.
    // The fixed seed gives the same bytes on each run.
    std::string noise(1 << 20, '\0');
    for (std::size_t i = 0; i < noise.size(); i += 8) {
      std::uint64_t word = random();
      std::copy_n(reinterpret_cast<const char*>(&word), 8, noise.data() + i);
    }
    // 1,000,000,000 / 60,000 rounds down to 16,666 bytes per entry, 999,960,000 in all; the
    // manifests and JSON definitions come on top.
    const std::uint64_t other_bytes = kTotalBytes / kOtherEntries;
    std::vector<std::string> keep;  // libzip reads the buffers at close
    for (int a = 0; a < kArchives; ++a) {
      const bool is_mod = a < kMods;
      const std::string ns = (is_mod ? "mod" : "pack") + std::to_string(a);
      const fs::path path = is_mod ? profile / "mods" / (ns + ".jar") : profile / "datapacks" / (ns + ".zip");
      int code = 0;
      zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
      if (!archive) throw std::runtime_error("cannot create " + path.string());
      // The previous archive is closed by now, so the strings kept for it can go.
      keep.clear();
      keep.push_back("Manifest-Version: 1.0\r\nImplementation-Version: 1." + std::to_string(a) + "\r\n");
      add_entry(archive, "META-INF/MANIFEST.MF", keep.back(), false);
      // Archive a takes the indices a, a + 320, a + 640 and so on, so each biome lands in exactly
      // one archive. Archive 5 gets 5, 325 up to 2885, ten in all; archive 200 gets nine. The
      // structure sets and other entries are dealt out the same way.
      for (int b = a; b < kBiomes; b += kArchives) {
        keep.push_back(R"({"temperature":0.5,"downfall":0.4,"effects":{"grass_color":)" + std::to_string(b * 97) +
                       R"(,"foliage_color":)" + std::to_string(b * 31) +
                       R"(,"water_color":4159204,"sky_color":7907327},"features":[]})");
        add_entry(archive, "data/" + ns + "/worldgen/biome/b" + std::to_string(b) + ".json", keep.back(), false);
      }
      for (int s = a; s < kStructureSets; s += kArchives) {
        keep.push_back(
            R"({"structures":[{"structure":")" + ns + ":s" + std::to_string(s) +
            R"(","weight":1}],"placement":{"type":"minecraft:random_spread","spacing":32,"separation":8,"salt":)" +
            std::to_string(s) + "}}");
        add_entry(archive, "data/" + ns + "/worldgen/structure_set/s" + std::to_string(s) + ".json", keep.back(),
                  false);
      }
      keep.reserve(keep.size() + kOtherEntries / kArchives + 2);
      for (int o = a; o < kOtherEntries; o += kArchives) {
        // The remainder by 1,048,576 - 16,666 = 1,031,910 keeps the whole slice inside the block.
        // Entry 300 starts at 1,229,700 - 1,031,910 = 197,790.
        const std::size_t offset = (static_cast<std::size_t>(o) * 4099) % (noise.size() - other_bytes);
        const std::string name = is_mod ? "com/example/" + ns + "/C" + std::to_string(o) + ".class"
                                        : "data/" + ns + "/worldgen/configured_feature/f" + std::to_string(o) + ".json";
        add_entry(archive, name, noise.substr(offset, other_bytes), true);
      }
      if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
    }
  }
  ~BenchPack() {
    std::error_code error;
    fs::remove_all(root, error);
  }
};

BenchPack& bench_pack() {
  // A local static is built by the first call and destroyed at normal exit, which is when the
  // folder is removed.
  static BenchPack pack;
  return pack;
}

std::uint64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number parse skips the blanks and stops before the unit, so the field has to include its
    // colon, as in "VmRSS:". A missing field gives 0.
    if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::string_view(field).size(), nullptr, 10);
  }
  return 0;
}

// Resets the peak resident size the kernel keeps for this process.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Scan, both signatures and the cache write, as on the first load.
void BM_ProfileSummaryColdLoad(benchmark::State& state) {
  BenchPack& pack = bench_pack();
  profiles::SummaryCachePorts ports = profiles::SummaryCachePorts::standard();
  double worst_growth_mib = 0;
  std::uint64_t biomes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code error;
    // Without this, a later pass could find the cache that the one before it wrote. The removal is
    // not timed.
    fs::remove_all(pack.cache_folder, error);
    // The peak is lowered before the baseline is read, so that an earlier pass's peak does not
    // count as this one's growth.
    reset_peak_rss();
    const std::uint64_t before = status_kib("VmRSS:");
    state.ResumeTiming();
    auto summary = profiles::load_cached_source_profile_summary(pack.profile.string(), pack.cache_folder, ports);
    if (!summary) state.SkipWithError(summary.error().c_str());
    state.PauseTiming();
    worst_growth_mib = std::max(worst_growth_mib, (static_cast<double>(status_kib("VmHWM:")) - before) / 1024.0);
    if (summary) biomes = summary->inventory.biomes;
    state.ResumeTiming();
  }
  state.counters["rss_growth_MiB"] = worst_growth_mib;
  state.counters["biomes"] = static_cast<double>(biomes);
}
BENCHMARK(BM_ProfileSummaryColdLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ProfileSummaryCacheHit(benchmark::State& state) {
  BenchPack& pack = bench_pack();
  // Fills the cache when this benchmark runs alone; after the cold load an entry may already be
  // there.
  auto warm = profiles::load_cached_source_profile_summary(pack.profile.string(), pack.cache_folder);
  if (!warm) state.SkipWithError(warm.error().c_str());
  for (auto _ : state) {
    auto summary = profiles::load_cached_source_profile_summary(pack.profile.string(), pack.cache_folder);
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_ProfileSummaryCacheHit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
