// Rows of one tile shared between workers: the worker that takes a tile
// calls idle workers to help with bands of its rows. The assembled tile must
// be the one thread's tile bit for bit, and failures in any band must reach
// the requester.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/sampler/service/sampler_worker.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/column/tile_sampling.h"

namespace vrl::wg {
namespace {

using testing::install;
using testing::SyntheticHooks;
using testing::SyntheticSampler;

// 64 rows of 64 cells with the halo: four bands of 16 rows.
constexpr std::int32_t kSize = 61;
constexpr double kSpan = 122.0;  // quarts, 2 per cell

PreviewTileRequest shared_tile(const std::string& revision, double minX = -40.0, double minZ = 8.0) {
  PreviewTileRequest request;
  request.revision = revision;
  request.minX = minX;
  request.minZ = minZ;
  request.maxX = minX + kSpan;
  request.tileSize = kSize;
  return request;
}

// The quart x of row r (cells i = r - 1) of shared_tile's grid.
double row_x(std::int64_t row) { return static_cast<double>(row - 1) * 2.0 - 40.0; }

std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (double value : values) bits.push_back(std::bit_cast<std::uint64_t>(value));
  return bits;
}

void expect_same_tile(const PreviewTile& shared, const PreviewTile& alone) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(shared.stepQuart), std::bit_cast<std::uint64_t>(alone.stepQuart));
  EXPECT_EQ(shared.tileSize, alone.tileSize);
  EXPECT_EQ(shared.palette, alone.palette);
  EXPECT_EQ(shared.biomes, alone.biomes);
  EXPECT_EQ(bits_of(shared.surface), bits_of(alone.surface));
  EXPECT_EQ(bits_of(shared.terrain), bits_of(alone.terrain));
}

// One sampler's tile with its halo, all rows on the calling thread; the
// only errors are a bad shape and a stale render run.
Outcome<TileGrid> sample_tile_alone(ThreadSampler& sampler, const PreviewTileRequest& request, RenderRunMap& runs) {
  const StillCurrent current_run = [&] { return check_render_run(runs, request); };
  return assemble_tile_grid(
      [&](std::int64_t first_row, std::int64_t end_row, std::span<ColumnSample> out) {
        return sampler.sample_tile_rows(request, current_run, first_row, end_row, out);
      },
      request.minX, request.maxX, request.tileSize);
}

// The tile one synthetic sampler gives on the calling thread.
PreviewTile synthetic_tile_alone(const std::string& document, const PreviewTileRequest& request) {
  SyntheticSampler alone(*json::parse_sorted(document), std::make_shared<SyntheticHooks>());
  RenderRunMap runs("current render run lock poisoned");
  return *build_preview_tile(*sample_tile_alone(alone, request, runs), request.tileSize);
}

// Counts threads arriving at their first column and holds them until
// `count` have arrived, so no single worker samples the whole tile.
class Meeting {
 public:
  explicit Meeting(std::size_t count) : count_(count) {}
  void arrive() {
    std::unique_lock lock(mutex_);
    if (!threads_.insert(gettid()).second) return;
    changed_.notify_all();
    changed_.wait(lock, [&] { return threads_.size() >= count_; });
  }
  std::size_t threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<pid_t> threads_;
  std::size_t count_;
};

TEST(TileSharing, TheVanillaTileOfSeveralWorkersIsTheOneThreadTileBitForBit) {
  constexpr char kVanilla[] =
      R"({"schema":"veyra-relief-lab-next.preview-stack.v1","seed":"0","minecraftVersion":"1_21_1",)"
      R"("dimension":"minecraft:overworld"})";
  auto service = spawn_sampler_threads(4);
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(apply_preview_stack(*service, "vanilla:1", kVanilla, std::nullopt));
  SharedStackDocument document = *find_stored_document(*service, "vanilla:1");
  auto alone = read_preview_stack_payload(*document);
  ASSERT_TRUE(alone.has_value()) << alone.error();
  RenderRunMap runs("current render run lock poisoned");
  // Small tiles at once first, so the workers likely have their copies:
  // helpers work only with copies they already have.
  std::vector<std::future<bool>> warm_up;
  for (int k = 0; k < 8; ++k) {
    warm_up.push_back(std::async(std::launch::async, [&service] {
      PreviewTileRequest request = shared_tile("vanilla:1", 4096.0);
      request.maxX = 4104.0;
      request.tileSize = 2;
      return request_preview_tile(*service, request).has_value();
    }));
  }
  for (auto& reply : warm_up) ASSERT_TRUE(reply.get());

  const struct {
    SurfaceAccuracy accuracy;
    bool terrain;
    double step;
  } cases[] = {{SurfaceAccuracy::Local, true, 8.0}, {SurfaceAccuracy::Estimate, false, 2.25}};
  for (const auto& c : cases) {
    PreviewStackScratch scratch;
    PreviewTileRequest request = shared_tile("vanilla:1", 0.0, -96.0);
    request.tileSize = 45;  // 48 rows: three bands
    request.maxX = request.minX + 45 * c.step;
    request.surfaceAccuracy = c.accuracy;
    request.computeTerrain = c.terrain;
    auto shared = request_preview_tile(*service, request);
    ASSERT_TRUE(shared.has_value()) << shared.error();
    auto grid = sample_tile_grid(*alone, scratch, request.minX, request.minZ, request.maxX, request.tileSize,
                                 c.accuracy, c.terrain, [&] { return check_render_run(runs, request); });
    ASSERT_TRUE(grid.has_value());
    expect_same_tile(*shared, *build_preview_tile(*grid, request.tileSize));
  }
}

TEST(TileSharing, BandsOfSeveralWorkersLandInTheirRows) {
  constexpr char kDocument[] = R"({"surface":3.5,"slope":0.37,"terrain":-2})";
  auto hooks = std::make_shared<SyntheticHooks>();
  // Helpers use only copies they already have: first one small tile on
  // every worker (each held until all four have one), far from the shared
  // tile; then the shared tile, held until three workers sample it.
  Meeting warm_up(4);
  Meeting meeting(3);
  hooks->on_column = [&](double x, double) { x >= 1000.0 ? warm_up.arrive() : meeting.arrive(); };
  SamplerService service = *spawn_sampler_threads(4, testing::synthetic_compiler(hooks));
  ASSERT_TRUE(install(service, "s:1", kDocument).has_value());
  std::vector<std::future<Outcome<PreviewTile>>> small;
  for (int k = 0; k < 4; ++k) {
    small.push_back(std::async(std::launch::async, [&service] {
      PreviewTileRequest request = shared_tile("s:1", 1000.0);
      request.maxX = 1008.0;
      request.tileSize = 2;
      return request_preview_tile(service, request);
    }));
  }
  for (auto& reply : small) ASSERT_TRUE(reply.get().has_value());
  auto shared = request_preview_tile(service, shared_tile("s:1"));
  ASSERT_TRUE(shared.has_value()) << shared.error();
  EXPECT_GE(meeting.threads(), 3u);
  expect_same_tile(*shared, synthetic_tile_alone(kDocument, shared_tile("s:1")));
}

TEST(TileSharing, ARunSupersededInAnyBandDropsTheTile) {
  // Row 1 is in the first band, row 40 in the third.
  for (std::int64_t trigger_row : {1, 40}) {
    auto hooks = std::make_shared<SyntheticHooks>();
    SamplerService service = *spawn_sampler_threads(4, testing::synthetic_compiler(hooks));
    ASSERT_TRUE(install(service, "s:1", "{}").has_value());
    ASSERT_TRUE(set_current_render_run(service, "main", 7).has_value());
    hooks->on_column = [&, trigger_row](double x, double z) {
      if (x == row_x(trigger_row) && z == 8.0) (void)set_current_render_run(service, "main", 8);
    };
    PreviewTileRequest request = shared_tile("s:1");
    request.renderLayer = "main";
    request.renderRunId = 7;
    auto tile = request_preview_tile(service, request);
    ASSERT_FALSE(tile.has_value()) << trigger_row;
    EXPECT_EQ(tile.error().message, "stale render run '7' for layer 'main' (latest is 8)");
  }
}

TEST(TileSharing, AFailureInAnyBandIsRepliedAsAPanicAndTheWorkersGoOn) {
  auto hooks = std::make_shared<SyntheticHooks>();
  SamplerService service = *spawn_sampler_threads(4, testing::synthetic_compiler(hooks));
  const std::string failing = R"({"throw":"router mapped","throw_x":)" + std::to_string(row_x(40)) + "}";
  ASSERT_TRUE(install(service, "bad:1", failing).has_value());
  ASSERT_TRUE(install(service, "good:1", "{}").has_value());
  for (int round = 0; round < 3; ++round) {
    auto tile = request_preview_tile(service, shared_tile("bad:1"));
    ASSERT_FALSE(tile.has_value());
    EXPECT_EQ(tile.error().message, "native sampler panicked: router mapped");
    auto good = request_preview_tile(service, shared_tile("good:1"));
    ASSERT_TRUE(good.has_value()) << good.error();
    expect_same_tile(*good, synthetic_tile_alone("{}", shared_tile("good:1")));
  }
}

// One worker on a channel of the test's own, answering the items the test
// sends: what a helper does, whoever owns the tile.
class LoneHelper : public ::testing::Test {
 protected:
  std::shared_ptr<SyntheticHooks> hooks = std::make_shared<SyntheticHooks>();
  SamplerService service = *spawn_sampler_threads(1, testing::synthetic_compiler(hooks));
  std::atomic<int> columns{0};

  void SetUp() override {
    hooks->on_column = [&](double, double) { ++columns; };
    ASSERT_TRUE(install(service, "good:1", "{}").has_value());
    ASSERT_TRUE(install(service, "bad:1", R"({"throw":"router mapped","throw_x":)" + std::to_string(row_x(40)) + "}")
                    .has_value());
    ASSERT_TRUE(install(service, "broken:1", R"({"compile_error":"missing noise 'x' in registry"})").has_value());
  }

  // A tile job of 5 x 5 columns away from the failing row: the worker
  // compiles its copy of `revision` for it.
  static SamplerItem small_job(const std::string& revision) {
    TileJob job;
    job.request = shared_tile(revision, 1000.0, 0.0);
    job.request.maxX = 1008.0;
    job.request.tileSize = 2;
    return job;
  }
  static SamplerItem help(const std::shared_ptr<SharedTileRows>& work) {
    return SamplerItem(std::in_place_type<TileHelp>, work);
  }

  // A fresh worker answers `items` in turn and ends.
  template <typename... Items>
  void serve(Items... items) {
    std::thread worker;
    {
      auto [sender, receiver] = TileJobChannel::open();
      SamplerWorkerLinks links{nullptr,
                               receiver->loopback(),
                               2,
                               service.state().stack_map,
                               service.state().current_map,
                               service.state().current_render_runs,
                               testing::synthetic_compiler(hooks)};
      links.receiver = std::move(receiver);
      const bool sent = (sender.send(std::move(items)) && ...);
      ASSERT_TRUE(sent);
      worker = std::thread([links] { SamplerWorker(links).run(); });
    }  // the last sender is gone: the worker ends once the queue is empty
    worker.join();
  }
};

TEST_F(LoneHelper, SamplesEveryUnclaimedBandWithItsOwnCopy) {
  auto work = std::make_shared<SharedTileRows>(shared_tile("good:1"));
  ASSERT_TRUE(work->claim_band().has_value());         // the owner's band, never finished here
  serve(small_job("good:1"), help(work), help(work));  // the second call finds nothing left
  EXPECT_TRUE(work->all_claimed());
  EXPECT_EQ(columns, 25 + 48 * 64);  // the small tile, then three bands of 16 rows of 64 cells
  EXPECT_EQ(hooks->compiles, 1);
  PreviewTile alone = synthetic_tile_alone("{}", shared_tile("good:1"));
  for (std::size_t cell = 16 * 64; cell < work->cells.size(); ++cell) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(work->cells[cell].surface),
              std::bit_cast<std::uint64_t>(alone.surface[cell]))
        << cell;
  }
}

TEST_F(LoneHelper, AFailureIsKeptForTheOwnerAndEmptiesTheHelpersCache) {
  auto good = std::make_shared<SharedTileRows>(shared_tile("good:1"));
  auto bad = std::make_shared<SharedTileRows>(shared_tile("bad:1"));
  auto again = std::make_shared<SharedTileRows>(shared_tile("good:1"));
  serve(small_job("good:1"), small_job("bad:1"), help(good), help(bad), help(again));
  ASSERT_TRUE(good->wait_for_grid().has_value());
  auto failed = bad->wait_for_grid();  // every band was claimed, the later ones only counted
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "native sampler panicked: router mapped");
  // bad:1 stops at the first column of row 40.
  EXPECT_EQ(columns, 2 * 25 + 64 * 64 + (40 * 64 + 1) + 64 * 64);
  // The failure emptied the helper's own state, but good:1's shared
  // compilation is at hand: the helper samples it with fresh state.
  EXPECT_TRUE(again->all_claimed());
  ASSERT_TRUE(again->wait_for_grid().has_value());
  EXPECT_EQ(hooks->compiles, 2);
}

TEST_F(LoneHelper, WithoutACompiledCopyItLeavesTheRowsToTheOwner) {
  for (const char* revision : {"good:1", "broken:1", "missing:1"}) {
    auto work = std::make_shared<SharedTileRows>(shared_tile(revision));
    serve(help(work));
    EXPECT_FALSE(work->all_claimed()) << revision;
  }
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(hooks->compiles, 0);
}

TEST(TileSharing, MoreConcurrentTilesThanWorkersAllComplete) {
  auto hooks = std::make_shared<SyntheticHooks>();
  SamplerService service = *spawn_sampler_threads(3, testing::synthetic_compiler(hooks));
  constexpr char kDocument[] = R"({"surface":-7.25,"slope":1.5})";
  ASSERT_TRUE(install(service, "s:1", kDocument).has_value());
  std::vector<std::future<Outcome<PreviewTile>>> replies;
  for (int k = 0; k < 16; ++k) {
    replies.push_back(std::async(std::launch::async, [&service, k] {
      return request_preview_tile(service, shared_tile("s:1", 64.0 * k, -32.0 * k));
    }));
  }
  for (int k = 0; k < 16; ++k) {
    auto tile = replies[static_cast<std::size_t>(k)].get();
    ASSERT_TRUE(tile.has_value()) << k << ": " << tile.error();
    expect_same_tile(*tile, synthetic_tile_alone(kDocument, shared_tile("s:1", 64.0 * k, -32.0 * k)));
  }
}

}  // namespace
}  // namespace vrl::wg
