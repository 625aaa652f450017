// The native half of a map PNG export: a 150 MB base64 body, as the page
// sends it, read into arguments and decoded into a file (the bridge's read
// of the body from the socket comes on top). The whole save must take
// 1.5 s or less.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/map_png_save.h"
#include "platform/json_io.h"

namespace {

namespace fs = std::filesystem;

std::string page_body() {
  std::string png(150'000'000 / 4 * 3, '\0');
  randombytes_buf(png.data(), png.size());
  png.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
  std::string text(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return R"({"fileName":"bench.png","pngBase64":")" + text + R"(","exportScale":2})";
}

void BM_NativeMapPngSave150MB(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  const std::string body = page_body();
  const fs::path downloads = fs::temp_directory_path() / ("vrl-bench-png-" + std::to_string(::getpid()));
  vrl::json::ParseLimits limits;
  limits.refuse_duplicate_keys = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::string received = body;  // the bridge hands its body over
    state.ResumeTiming();
    auto args = vrl::json::parse_moving_long_string(std::move(received), limits);
    if (!args) {
      state.SkipWithError(args.error().c_str());
      break;
    }
    auto saved = vrl::app::save_map_png(downloads, (*args)["fileName"].get<std::string>(),
                                        (*args)["pngBase64"].get_ref<const std::string&>());
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove(*saved);
    state.ResumeTiming();
  }
  fs::remove_all(downloads);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NativeMapPngSave150MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
