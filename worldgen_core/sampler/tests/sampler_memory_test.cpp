// A long session in little: nine retained revisions of the real vanilla
// overworld and 2,000 small tiles spread over them by all workers. Every
// revision is compiled once and shared, every worker keeps evaluation state
// for at most four revisions and every such state bounded corner memos, so
// after the first 200 tiles the resident set must stay flat (within 10 %)
// and far below 2 GiB. Unbounded growth anywhere in
// the worker's caches shows up here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/output/tile_request.h"

namespace vrl::wg {
namespace {

constexpr int kRevisions = 9;
constexpr int kTiles = 2000;
constexpr int kWarmTiles = 200;
constexpr double kMiB = 1024.0 * 1024.0;

// The resident set of this process in bytes, from /proc/self/statm.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t total_pages = 0;
  std::uint64_t resident_pages = 0;
  if (!(statm >> total_pages >> resident_pages)) return 0.0;
  return static_cast<double>(resident_pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string revision_of(int k) { return "memory" + std::to_string(k) + ":1"; }

TEST(SamplerMemory, StaysFlatOverTwoThousandTilesOnNineRevisions) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the resident set grows whatever the caches do";
#endif
  const std::size_t workers = sampler_thread_count();
  auto service = spawn_sampler_threads(workers);
  ASSERT_TRUE(service.has_value()) << service.error();
  for (int k = 0; k < kRevisions; ++k) {
    // Distinct seeds, so every revision is a stack of its own.
    const std::string document = R"({"schema":"veyra-relief-lab-next.preview-stack.v1","seed":")" +
                                 std::to_string(1234567 + k) +
                                 R"(","minecraftVersion":"1_21_1","dimension":"minecraft:overworld",)"
                                 R"("surfaceDensityFunctionId":"minecraft:overworld/snowcapped_surface"})";
    ASSERT_TRUE(apply_preview_stack(*service, revision_of(k), document, std::nullopt));
  }

  double after_warm = 0.0;
  int tiles = 0;
  double origin = 0.0;
  for (int sent = 0; sent < kTiles; sent += static_cast<int>(workers)) {
    std::vector<std::future<Outcome<PreviewTile>>> replies;
    for (int k = sent; k < sent + static_cast<int>(workers) && k < kTiles; ++k) {
      PreviewTileRequest request;
      request.revision = revision_of(k % kRevisions);
      request.minX = origin;  // every tile a new area: no column comes from a cache
      request.minZ = -origin;
      request.maxX = origin + 32.0;
      request.tileSize = 8;
      request.surfaceAccuracy = SurfaceAccuracy::Estimate;
      origin += 512.0;
      replies.push_back(
          std::async(std::launch::async, [&service, request] { return request_preview_tile(*service, request); }));
    }
    for (auto& reply : replies) {
      auto tile = reply.get();
      ASSERT_TRUE(tile.has_value()) << tile.error();
      ++tiles;
    }
    if (after_warm == 0.0 && sent + static_cast<int>(workers) >= kWarmTiles) after_warm = resident_bytes();
  }
  const double after_all = resident_bytes();
  std::fprintf(stderr, "%d tiles, %zu workers: resident %.1f MiB after %d tiles, %.1f MiB after all\n", tiles, workers,
               after_warm / kMiB, kWarmTiles, after_all / kMiB);
  ASSERT_GT(after_warm, 0.0) << "/proc/self/statm unreadable";
  EXPECT_EQ(tiles, kTiles);
  EXPECT_LE(after_all, after_warm * 1.10);
  EXPECT_LT(after_all, 2.0 * 1024.0 * kMiB);
}

}  // namespace
}  // namespace vrl::wg
