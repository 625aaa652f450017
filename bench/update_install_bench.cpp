// The installation of the largest accepted package (512 MiB) from the
// loopback channel: downloaded, verified (signature and SHA-256), extracted
// and handed to a stand-in updater. It should take at most 10 s and grow the
// resident memory by at most 64 MiB: the package is streamed to the disk
// and hashed in blocks, never held whole.
#include <zip.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/update/tests/update_release_fixture.h"
#include "app/update/update_install.h"
#include "bench/process_memory.h"
#include "platform/digest.h"
#include "platform/test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vrl::update;
using namespace vrl::update::testing;

// 512 shifted by 20 bits is 536870912 bytes; the 64-bit type is fixed before the shift.
constexpr std::uint64_t kPackageBytes = std::uint64_t{512} << 20;
// Room for what the package holds besides the program: the manifest, the updater and the zip's own
// headers. The program gets the rest, 536805376 bytes.
constexpr std::uint64_t kArchiveOverhead = 64 * 1024;

// A file of `bytes` pseudo-random bytes (nothing to compress), written in
// pieces; its SHA-256.
std::string write_noise(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  // The fixed seed gives the same bytes, and so the same digest, on each run.
  std::mt19937_64 random(47);
  // 131072 words of 8 bytes make pieces of 1 MiB, so memory use does not grow with the file.
  std::vector<std::uint64_t> block(1 << 17);
  vrl::digest::Sha256Stream sha256;
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    // Cuts the last piece to what is left: 536805376 bytes are 511 whole pieces and one of 983040
    // bytes.
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() * 8, bytes - written));
    const std::string_view piece(reinterpret_cast<const char*>(block.data()), length);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The digest takes the same piece that was just written, so the file need not be read back.
    sha256.update(piece);
    written += length;
  }
  return sha256.hex_digest();
}

// The package just under 512 MiB: the program stored (not deflated) from
// its file, the stand-in updater and package.json.
void write_large_package(const fs::path& package, const fs::path& folder, const std::string& updater) {
  const fs::path program = folder / "program.bin";
  const std::uint64_t program_bytes = kPackageBytes - kArchiveOverhead;
  const std::string program_sha256 = write_noise(program, program_bytes);
  // The sizes and digests must describe exactly the bytes added below under the same paths.
  const std::string manifest =
      R"({"schema":"nxo.vrl.update-package.v1","product":"veyra-relief-lab","version":"1.0.0-beta.4","files":[)"
      R"({"path":"payload/Relief Lab.exe","size":)" +
      std::to_string(program_bytes) + R"(,"sha256":")" + program_sha256 +
      R"("},{"path":"payload/Relief Lab Updater.exe","size":)" + std::to_string(updater.size()) + R"(,"sha256":")" +
      vrl::digest::sha256_hex(updater) + R"("}]})";
  int code = 0;
  zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("cannot create the package");
  auto add = [&](const char* name, zip_source_t* source, zip_int32_t method) {
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error(std::string("cannot add ") + name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
  };
  // The manifest and updater buffers are not copied, so both strings must stay unchanged until
  // zip_close.
  add("package.json", zip_source_buffer(archive, manifest.data(), manifest.size(), 0), ZIP_CM_DEFLATE);
  // A length of -1 takes the file from offset 0 to its end.
  add("payload/Relief Lab.exe", zip_source_file(archive, program.c_str(), 0, -1), ZIP_CM_STORE);
  add("payload/Relief Lab Updater.exe", zip_source_buffer(archive, updater.data(), updater.size(), 0), ZIP_CM_DEFLATE);
  // The sources are read here, not when they are added, so program.bin can be removed only
  // afterwards.
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the package");
  fs::remove(program);
}

void BM_InstallLargestPackage(benchmark::State& state) {
  vrl::testing::TempDir dir;
  TestChannel channel;
  TestRelease release(channel, dir.path());
  channel.start();
  const fs::path package = dir.path() / "update.vrlupdate";
  write_large_package(package, dir.path(), recording_bootstrap(dir.path() / "record.txt"));
  const UpdateManifest manifest = release.publish_file("1.0.0-beta.4", package);
  // The overhead is an allowance and not a computed size, so the published size is checked against
  // the limit.
  if (manifest.package.size > kPackageBytes) state.SkipWithError("the package is over 512 MiB");

  std::uint64_t events = 0;
  double seconds = 0;
  double growth_mib = 0;
  for (auto _ : state) {
    InstallPorts ports;
    const fs::path local = dir.path() / ("local-" + std::to_string(events));
    // The ports refer to local and events by reference and must not outlive this pass.
    ports.local_folder = [&local]() -> vrl::Result<fs::path> { return local; };
    ports.progress = [&events](const UpdateProgress&) { ++events; };
    // Does nothing, so the process stays alive to report its figures.
    ports.request_exit = [] {};
    // Clears the peak left by building the package, then takes the baseline, so that the growth
    // covers the installation alone.
    vrl::bench::reset_peak_rss();
    const double before = vrl::bench::rss_mib();
    const auto start = std::chrono::steady_clock::now();
    auto installed = install_update_package(channel.channel(), "1.0.0-beta.4", ports);
    // Taken right after the call, before the clean-up, so the counter covers the installation
    // only.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    growth_mib = vrl::bench::peak_rss_mib() - before;
    if (!installed) state.SkipWithError(installed.error().c_str());
    state.PauseTiming();
    fs::remove_all(local);
    state.ResumeTiming();
  }
  state.counters["package_MiB"] = static_cast<double>(manifest.package.size) / (1024.0 * 1024.0);
  state.counters["seconds"] = seconds;
  state.counters["rss_growth_MiB"] = growth_mib;
  state.counters["progress_events"] = static_cast<double>(events);
}
// One pass, since seconds and growth_mib are overwritten each time and describe a single
// installation.
BENCHMARK(BM_InstallLargestPackage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
