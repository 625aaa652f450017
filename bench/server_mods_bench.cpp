// Classifying an instance's mods folder: 400 jars, ten of them 50 MB,
// each with its metadata file and many class entries (the bar: 1 s).
#include <zip.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pregen/runner/server_mod_classification.h"

namespace {

namespace fs = std::filesystem;

// A jar of `classes` small entries, the metadata and `filler` stored bytes.
void write_jar(const fs::path& path, int classes, std::size_t filler, bool client_only) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  // libzip does not copy these buffers (the last argument of zip_source_buffer is 0), so every
  // content string must stay alive and in place until zip_close. The reserve covers the classes
  // plus the metadata and filler entries; a reallocation would move short strings and leave their
  // sources dangling.
  std::vector<std::string> keep;
  keep.reserve(static_cast<std::size_t>(classes) + 2);
  auto add = [&](const std::string& name, std::string content, zip_int32_t method) {
    keep.push_back(std::move(content));
    zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, index, method, 0);
  };
  for (int i = 0; i < classes; ++i) {
    add("com/example/mod/Class" + std::to_string(i) + ".class", std::string(600, static_cast<char>('a' + i % 26)),
        ZIP_CM_DEFLATE);
  }
  add("META-INF/neoforge.mods.toml",
      std::string("modLoader = \"javafml\"\nloaderVersion = \"[4,)\"\nlicense = \"MIT\"\n") +
          (client_only ? "clientSideOnly = true\n" : "") + "[[mods]]\nmodId = \"example\"\nversion = \"1.0\"\n",
      ZIP_CM_DEFLATE);
  if (filler > 0) {
    // The fixed seed gives the same bytes on every run, and storing them uncompressed keeps the
    // jar at its full size on disk.
    std::mt19937_64 random(42);
    std::string bytes(filler, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    add("assets/example/big.bin", std::move(bytes), ZIP_CM_STORE);
  }
  // Entries are only queued until here: zip_close reads the sources, compresses them and writes
  // the file.
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

void BM_ClassifyFourHundredJars(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("vrl-bench-mods-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const fs::path small = folder / "template-small.jar";
  const fs::path large = folder / "template-large.jar";
  write_jar(small, 500, 0, false);
  write_jar(large, 2000, 50u * 1024u * 1024u, true);
  for (int i = 0; i < 400; ++i) {
    // Multiples of 40 from 0 to 360 take the large, client-only jar: ten large and 390 small.
    const bool big = i % 40 == 0;
    fs::copy_file(big ? large : small, folder / ("mod-" + std::to_string(i) + ".jar"));
  }
  // The templates must go before timing, or the folder would hold 402 jars.
  fs::remove(small);
  fs::remove(large);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto classified = vrl::pregen::classify_server_mods(folder);
    if (!classified) state.SkipWithError(classified.error().c_str());
    // SkipWithError does not leave the current pass, so a failed result is still checked before
    // its size is read.
    rows = classified ? classified->size() : 0;
  }
  state.counters["jars"] = static_cast<double>(rows);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
// The fixed count avoids calibration runs, each of which would build the whole folder again.
BENCHMARK(BM_ClassifyFourHundredJars)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
