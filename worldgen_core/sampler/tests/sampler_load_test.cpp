// Many requesters, three lanes, installs and render runs moving underneath:
// every request gets exactly one reply, nothing deadlocks, stale requests are
// refused with the stale texts and current ones get their own document's tile.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"
#include "worldgen_core/sampler/output/tile_request.h"

namespace vrl::wg {
namespace {

constexpr int kLanes = 3;
constexpr int kRequesters = 8;
// A count, not a duration: the same load on a slow machine as on a fast one.
constexpr std::uint64_t kRequestsPerRequester = 2500;
// The installer moves every lane on after this many requests (of all
// requesters together), so installs race requests from the first to the
// last whatever the speed of either: about 5,000 generations in all.
constexpr std::uint64_t kRequestsPerGeneration = 4;
// Requesters pause between requests so the test stays light on the CPU; the
// service still sees thousands of requests racing thousands of installs.
constexpr auto kRequestPause = std::chrono::microseconds(300);

std::string revision_of(int lane, std::uint64_t generation) {
  return "lane" + std::to_string(lane) + ":" + std::to_string(generation);
}

std::string biome_of(int lane, std::uint64_t generation) {
  return "test:l" + std::to_string(lane) + "g" + std::to_string(generation);
}

struct Tally {
  std::atomic<std::uint64_t> requests{0}, tiles{0}, stale_revisions{0}, stale_runs{0}, wrong{0};
};

// Aborts the program, a failure rather than a hang, unless it is destroyed
// within the guard against a hang; early returns of failed assertions stop it too.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          const auto limit = vrl::testing::kHangGuard;
          const auto deadline = std::chrono::steady_clock::now() + limit;
          while (!finished_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (!finished_) {
            std::fprintf(stderr, "sampler load test: not finished within %lld s (deadlock or lost reply)\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    finished_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

TEST(SamplerUnderLoad, EveryRequestIsAnsweredAndStaleOnesAreRefused) {
  const Watchdog watchdog;
  auto hooks = std::make_shared<testing::SyntheticHooks>();
  SamplerService service = *spawn_sampler_threads(sampler_thread_count(), testing::synthetic_compiler(hooks));
  std::array<std::atomic<std::uint64_t>, kLanes> published{};
  std::atomic<std::uint64_t> current_run{1};
  for (int lane = 0; lane < kLanes; ++lane) {
    ASSERT_TRUE(testing::install(service, revision_of(lane, 1), R"({"biome":")" + biome_of(lane, 1) + R"("})"));
    published[lane] = 1;
  }
  ASSERT_TRUE(set_current_render_run(service, "main", 1));

  Tally tally;
  std::atomic<bool> done{false};

  std::thread installer([&] {
    for (std::uint64_t generation = 2;; ++generation) {
      while (!done && tally.requests < (generation - 1) * kRequestsPerGeneration)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (done) return;
      for (int lane = 0; lane < kLanes; ++lane) {
        auto installed = testing::install(service, revision_of(lane, generation),
                                          R"({"biome":")" + biome_of(lane, generation) + R"("})");
        if (installed) published[lane] = generation;
      }
      if (generation % 4 == 0) {
        (void)set_current_render_run(service, "main", generation);
        current_run = generation;
      }
    }
  });

  std::vector<std::thread> requesters;
  for (int r = 0; r < kRequesters; ++r) {
    requesters.emplace_back([&, r] {
      std::mt19937_64 random(static_cast<std::uint64_t>(r) * 7919 + 1);
      for (std::uint64_t made = 0; made < kRequestsPerRequester; ++made) {
        const int lane = static_cast<int>(random() % kLanes);
        const std::uint64_t latest = published[lane];
        const bool older = latest > 1 && random() % 3 == 0;
        const std::uint64_t generation =
            older ? latest - 1 - random() % std::min<std::uint64_t>(latest - 1, 3) : latest;
        PreviewTileRequest request;
        request.revision = revision_of(lane, generation);
        request.maxX = 16.0;
        request.tileSize = 4;
        const bool layered = random() % 2 == 0;
        const std::uint64_t run = current_run;
        if (layered) {
          request.renderLayer = "main";
          request.renderRunId = run;
        }
        ++tally.requests;
        auto reply = request_preview_tile(service, request);
        if (reply) {
          const bool own_document =
              reply->palette == std::vector<std::string>{biome_of(lane, generation)} && reply->biomes.size() == 49;
          if (older || !own_document) ++tally.wrong;  // an older revision must never be served
          ++tally.tiles;
        } else if (reply.error().kind == FailureKind::stale_preview_revision) {
          ++tally.stale_revisions;
        } else if (layered && reply.error().kind == FailureKind::stale_render_run && !older) {
          ++tally.stale_runs;
        } else {
          std::fprintf(stderr, "unexpected reply to %s: %s\n", request.revision.c_str(), reply.error().message.c_str());
          ++tally.wrong;
        }
        std::this_thread::sleep_for(kRequestPause);
      }
    });
  }

  for (auto& requester : requesters) requester.join();
  done = true;
  installer.join();

  EXPECT_EQ(tally.wrong, 0u);
  EXPECT_EQ(tally.requests, kRequesters * kRequestsPerRequester);
  EXPECT_EQ(tally.requests, tally.tiles + tally.stale_revisions + tally.stale_runs);
  EXPECT_GT(tally.tiles, 0u);
  EXPECT_GT(tally.stale_revisions, 0u);
  std::fprintf(stderr, "requests %llu: tiles %llu, stale revisions %llu, stale runs %llu\n",
               static_cast<unsigned long long>(tally.requests.load()),
               static_cast<unsigned long long>(tally.tiles.load()),
               static_cast<unsigned long long>(tally.stale_revisions.load()),
               static_cast<unsigned long long>(tally.stale_runs.load()));
}

}  // namespace
}  // namespace vrl::wg
