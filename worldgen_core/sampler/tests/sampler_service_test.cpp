/*
 * Exercises the tile service from request to reply: revision and render run checks, the job queue,
 * the workers' caches and the shared compilations. Most tests install synthetic documents, ask for
 * tiles and compare values, error texts or the compile count kept in the hooks. The column hook
 * runs inside sampling, which lets a test hold a worker at a gate or change the current run at a
 * chosen column. The last tests drive the render run table, the job channel and the busy count
 * directly, without a service.
 */
#include "platform/json_io.h"
#include "worldgen_core/sampler/service/sampler_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "worldgen_core/sampler/service/sampler_heap.h"
#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"
#include "worldgen_core/sampler/output/tile_request.h"

namespace vrl::wg {
namespace {

using testing::install;
using testing::poison;
using testing::SyntheticHooks;

// Holds workers inside a tile until the test opens it.
class Gate {
 public:
  // Counts the caller before it sleeps, so await_waiting can tell that it has arrived. Once the
  // gate is open this returns at once.
  void wait_open() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Returns when at least this many calls of wait_open have been made. The count never goes down,
  // so it tells of arrivals, not of threads still held.
  void await_waiting(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  // There is no way to close the gate again; a test that needs another hold makes a new one.
  // Callers must open it before they wait for replies from the held workers.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Spans 16 from the default lower corner, so the sample step is 16 / size: 8 for the default size
// of 2.
PreviewTileRequest tile_of(const std::string& revision, std::int32_t size = 2) {
  PreviewTileRequest request;
  request.revision = revision;
  request.maxX = 16.0;
  request.tileSize = size;
  return request;
}

// Linux lists each thread of the process under its task directory. An unreadable entry gives an
// empty name, which then fails the comparison.
std::string thread_name(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// One worker only, so tiles are sampled one after another and a test knows which cache answers and
// in which order entries were used.
class SamplerServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<SyntheticHooks> hooks = std::make_shared<SyntheticHooks>();
  SamplerService service = *spawn_sampler_threads(1, testing::synthetic_compiler(hooks));

  // Folds the reply into one string, with "<tile>" for success, so that tables of cases can list
  // served and refused requests alike.
  std::string error_of(const PreviewTileRequest& request) {
    auto tile = request_preview_tile(service, request);
    return tile ? "<tile>" : tile.error().message;
  }

  // The kind a refusal carries up to the page; none for a tile.
  std::optional<FailureKind> kind_of(const PreviewTileRequest& request) {
    auto tile = request_preview_tile(service, request);
    return tile ? std::nullopt : std::optional(tile.error().kind);
  }
};

// One thread is left free and the result is held between 1 and 10: 8 gives 7, 11 gives 10, and 0
// to 2 all give 1. An unknown count gives 3.
TEST(SamplerThreadCount, OneFewerThanTheThreadsAtMostTen) {
  const struct {
    std::optional<unsigned> threads;
    std::size_t workers;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {8, 7}, {11, 10}, {32, 10}, {std::nullopt, 3}};
  for (const auto& c : cases) EXPECT_EQ(sampler_thread_count_for(c.threads), c.workers);
  EXPECT_GE(sampler_thread_count(), 1u);
}

TEST(SamplerThreads, NamedWorkersOneAtLeast) {
  for (std::size_t count : {0u, 3u}) {
    auto hooks = std::make_shared<SyntheticHooks>();
    Gate gate;
    std::mutex seen_mutex;
    std::set<pid_t> workers;
    // Each worker stops at the gate on its first column only; later columns find its id already in
    // the set and return.
    hooks->on_column = [&](double, double) {
      {
        // The inner block ends the lock before the wait. Held across it, the lock would keep the
        // other workers from registering and await_waiting would never return.
        std::lock_guard lock(seen_mutex);
        if (!workers.insert(gettid()).second) return;
      }
      gate.wait_open();
    };
    SamplerService service = *spawn_sampler_threads(count, testing::synthetic_compiler(hooks));
    ASSERT_TRUE(install(service, "s:1", "{}").has_value());
    const std::size_t expected = std::max<std::size_t>(count, 1);
    std::vector<std::future<Outcome<PreviewTile>>> replies;
    // Two requests more than workers, so there is a tile to hold each of them and some work left
    // over.
    for (std::size_t k = 0; k < expected + 2; ++k) {
      replies.push_back(std::async(std::launch::async, [&] { return request_preview_tile(service, tile_of("s:1")); }));
    }
    gate.await_waiting(static_cast<int>(expected));  // every worker is held in a tile
    {
      std::lock_guard lock(seen_mutex);
      EXPECT_EQ(workers.size(), expected);
      // Linux keeps at most 15 characters of a thread name, and this text is exactly that long.
      for (pid_t tid : workers) EXPECT_EQ(thread_name(tid), "worldgen-tile-s");
    }
    gate.open();
    for (auto& reply : replies) EXPECT_TRUE(reply.get().has_value());
    // The leftover requests were answered by the same threads; none was started for them.
    EXPECT_EQ(workers.size(), expected);
  }
}

TEST_F(SamplerServiceTest, AnswersWithTheTileOfItsDocument) {
  ASSERT_TRUE(
      install(service, "s:1", R"({"biome":"minecraft:river","surface":10,"slope":1,"terrain":-1})").has_value());
  auto tile = request_preview_tile(service, tile_of("s:1", 2));
  ASSERT_TRUE(tile.has_value());
  EXPECT_EQ(tile->palette, std::vector<std::string>{"minecraft:river"});
  EXPECT_EQ(tile->tileSize, 2);
  EXPECT_EQ(tile->stepQuart, 8.0);
  // A tile is sampled with a border, size + 3 columns a side. Size 2 with step 8 covers -8, 0, 8,
  // 16 and 24, so 5 * 5 = 25 values.
  ASSERT_EQ(tile->biomes.size(), 25u);
  // The surface is 10 + 1 * x here, which gives 2 at x = -8 and 34 at x = 24.
  EXPECT_EQ(tile->surface.front(), 2.0);  // x = -8
  EXPECT_EQ(tile->surface.back(), 34.0);  // x = 24
  EXPECT_EQ(tile->terrain.front(), -1.0);

  PreviewTileRequest without_terrain = tile_of("s:1", 1);
  without_terrain.computeTerrain = false;
  auto bare = request_preview_tile(service, without_terrain);
  ASSERT_TRUE(bare.has_value());
  // Size 1 gives 4 * 4 = 16 columns. With terrain off the array keeps its full length and holds
  // infinity throughout, so its indexes still match the other arrays.
  EXPECT_EQ(bare->terrain, std::vector<double>(16, std::numeric_limits<double>::infinity()));
}

// Stale needs a newer generation in the same lane; a lane that was never installed gives the
// unknown text and the general failure kind.
TEST_F(SamplerServiceTest, RefusesStaleAndUnknownRevisions) {
  ASSERT_TRUE(install(service, "s1:5", "{}").has_value());
  EXPECT_EQ(error_of(tile_of("s1:4")), "stale preview revision 's1:4' (latest is 's1:5')");
  EXPECT_EQ(error_of(tile_of("other:1")), "unknown preview stack revision 'other:1'");
  EXPECT_EQ(error_of(tile_of("s1:5")), "<tile>");
  EXPECT_EQ(kind_of(tile_of("s1:4")), FailureKind::stale_preview_revision);
  EXPECT_EQ(kind_of(tile_of("other:1")), FailureKind::failed);
}

TEST_F(SamplerServiceTest, RefusesUnsampleableShapesBeforeQueueing) {
  ASSERT_TRUE(install(service, "s:1", "{}").has_value());
  // With its border this would be 46341 columns a side, or 2,147,488,281 in all, more than a
  // signed 32-bit integer holds. The limit has to be checked before such a product is formed.
  PreviewTileRequest huge = tile_of("s:1", 46338);
  EXPECT_EQ(error_of(huge), "tile_size must be <= 1024");
  PreviewTileRequest empty = tile_of("s:1", 0);
  EXPECT_EQ(error_of(empty), "tile_size must be positive");
  PreviewTileRequest backwards = tile_of("s:1");
  // The lower x stays at 0, so the span is -16.
  backwards.maxX = -16.0;
  EXPECT_EQ(error_of(backwards), "tile span (maxX - minX) must be positive and finite");
  // The revision is installed and valid, so a count of zero shows that none of the three requests
  // got as far as compiling.
  EXPECT_EQ(hooks->compiles, 0);
}

TEST_F(SamplerServiceTest, CompilesEachRevisionOnceAndKeepsStateForFourLeastRecentlyUsed) {
  for (const char* revision : {"a:1", "b:1", "c:1", "d:1", "e:1"})
    ASSERT_TRUE(install(service, revision, "{}").has_value());
  // Five revisions compete for four places. The second a:1 makes b:1 the oldest before e:1
  // arrives. At the last step the order of use is a, c, d, e, so the fresh state for b:1 takes the
  // place of a:1's.
  const struct {
    const char* revision;
    int compiles_after;
  } steps[] = {
      {"a:1", 1}, {"b:1", 2}, {"c:1", 3},
      {"d:1", 4}, {"a:1", 4},  // cached
      {"e:1", 5},              // evicts b:1's state, the least recently used
      {"a:1", 5}, {"c:1", 5}, {"d:1", 5},
      {"e:1", 5}, {"b:1", 5},  // fresh state over b:1's shared compilation: not compiled again
  };
  for (const auto& step : steps) {
    EXPECT_EQ(error_of(tile_of(step.revision)), "<tile>");
    EXPECT_EQ(hooks->compiles, step.compiles_after) << step.revision;
  }
}

// Installing does not compile, so the bad document is accepted and each tile request then meets
// the error. Two requests make two compilations, because a failed one is not kept.
TEST_F(SamplerServiceTest, CompilationErrorsAreRepliedAndNotCached) {
  ASSERT_TRUE(install(service, "s:1", R"({"compile_error":"missing noise 'x' in registry"})").has_value());
  EXPECT_EQ(error_of(tile_of("s:1")), "missing noise 'x' in registry");
  EXPECT_EQ(error_of(tile_of("s:1")), "missing noise 'x' in registry");
  EXPECT_EQ(hooks->compiles, 2);
}

TEST_F(SamplerServiceTest, ACaughtFailureEmptiesTheCacheAndTheWorkerGoesOn) {
  ASSERT_TRUE(install(service, "good:1", "{}").has_value());
  // This document compiles and throws only while a column is sampled, so it counts as a
  // compilation and reaches the worker as an exception.
  ASSERT_TRUE(install(service, "bad:1", R"({"throw":"router mapped"})").has_value());
  EXPECT_EQ(error_of(tile_of("good:1")), "<tile>");
  EXPECT_EQ(error_of(tile_of("bad:1")), "native sampler panicked: router mapped");
  EXPECT_EQ(hooks->compiles, 2);
  EXPECT_EQ(error_of(tile_of("good:1")), "<tile>");
  // The worker's own state went with the failure; the shared compilation,
  // which sampling never changes, stays.
  EXPECT_EQ(hooks->compiles, 2);
}

// However many workers sample a revision, and region scans beside them, it
// is compiled once; every tile still has its document's values.
TEST(SamplerCompilations, OnePerRevisionWhateverTheNumberOfWorkers) {
  for (const std::size_t workers : {1u, 4u, 8u}) {
    SCOPED_TRACE(workers);
    auto hooks = std::make_shared<SyntheticHooks>();
    SamplerService service = *spawn_sampler_threads(workers, testing::synthetic_compiler(hooks));
    constexpr int kRevisions = 3;
    for (int k = 0; k < kRevisions; ++k) {
      const std::string document = R"({"surface":)" + std::to_string(10 * k) + "}";
      ASSERT_TRUE(install(service, "r" + std::to_string(k) + ":1", document).has_value());
    }
    std::vector<std::future<Outcome<PreviewTile>>> replies;
    // Eighteen requests go round the three revisions, so several workers may want the same one
    // before its compilation is done.
    for (int k = 0; k < 6 * kRevisions; ++k) {
      PreviewTileRequest request = tile_of("r" + std::to_string(k % kRevisions) + ":1", 40);  // three bands
      // The request is captured by value because the loop's own copy is gone before the thread may
      // have read it.
      replies.push_back(
          std::async(std::launch::async, [&service, request] { return request_preview_tile(service, request); }));
    }
    for (int k = 0; k < 6 * kRevisions; ++k) {
      auto tile = replies[static_cast<std::size_t>(k)].get();
      ASSERT_TRUE(tile.has_value()) << tile.error();
      // Revision r0 gives 0, r1 gives 10 and r2 gives 20. Replies are read in sending order, so
      // the index alone tells which value belongs to a tile.
      EXPECT_EQ(tile->surface.front(), 10.0 * (k % kRevisions));
    }
    EXPECT_EQ(hooks->compiles, kRevisions);
  }
}

// The revision text stays the same while its document changes, so a cache that went by the text
// alone would still answer with plains. The second compilation shows that the new document was
// used.
TEST_F(SamplerServiceTest, AReinstalledRevisionIsServedFromItsNewDocument) {
  ASSERT_TRUE(install(service, "s:1", R"({"biome":"minecraft:plains"})").has_value());
  EXPECT_EQ(request_preview_tile(service, tile_of("s:1"))->palette, std::vector<std::string>{"minecraft:plains"});
  ASSERT_TRUE(install(service, "s:1", R"({"biome":"minecraft:desert"})").has_value());
  EXPECT_EQ(request_preview_tile(service, tile_of("s:1"))->palette, std::vector<std::string>{"minecraft:desert"});
  EXPECT_EQ(hooks->compiles, 2);
}

TEST_F(SamplerServiceTest, AnEvictedRevisionIsStillServedFromAWorkersCompiledCopy) {
  ASSERT_TRUE(install(service, "keep:1", "{}").has_value());
  EXPECT_EQ(error_of(tile_of("keep:1")), "<tile>");
  // Nine installs in lanes of their own push keep:1 out of the installed stacks, but its own lane
  // has nothing newer, so it is not stale.
  for (int k = 0; k < 9; ++k) ASSERT_TRUE(install(service, "l" + std::to_string(k) + ":1", "{}").has_value());
  EXPECT_EQ(error_of(tile_of("keep:1")), "<tile>");

  // The same steps on a service whose worker never sampled keep:1: with no copy to fall back on,
  // the request is refused.
  SamplerService fresh = *spawn_sampler_threads(1, testing::synthetic_compiler(hooks));
  ASSERT_TRUE(install(fresh, "keep:1", "{}").has_value());
  for (int k = 0; k < 9; ++k) ASSERT_TRUE(install(fresh, "l" + std::to_string(k) + ":1", "{}").has_value());
  EXPECT_EQ(request_preview_tile(fresh, tile_of("keep:1")).error().message, "unknown preview stack revision 'keep:1'");
}

TEST_F(SamplerServiceTest, RenderRunsAreCheckedBeforeSampling) {
  ASSERT_TRUE(install(service, "s:1", "{}").has_value());
  ASSERT_TRUE(set_current_render_run(service, "main", 12).has_value());
  // Setting an older run succeeds but changes nothing, so the cases below still find 12.
  ASSERT_TRUE(set_current_render_run(service, "main", 11).has_value());  // never backwards
  // The run must equal the current one: 13 is refused just as 11 is. A request without a layer or
  // without a run is not checked, and neither is a layer for which no run was set.
  const struct {
    std::optional<std::string> layer;
    std::optional<std::uint64_t> run;
    const char* reply;
    std::optional<FailureKind> kind;
  } cases[] = {
      {"main", 12, "<tile>", std::nullopt},
      {"main", 11, "stale render run '11' for layer 'main' (latest is 12)", FailureKind::stale_render_run},
      {"main", 13, "stale render run '13' for layer 'main' (latest is 12)", FailureKind::stale_render_run},
      {std::nullopt, 11, "<tile>", std::nullopt},
      {"main", std::nullopt, "<tile>", std::nullopt},
      {"compare", 1, "<tile>", std::nullopt},
  };
  for (const auto& c : cases) {
    PreviewTileRequest request = tile_of("s:1");
    request.renderLayer = c.layer;
    request.renderRunId = c.run;
    EXPECT_EQ(error_of(request), c.reply);
    EXPECT_EQ(kind_of(request), c.kind);
  }
}

TEST_F(SamplerServiceTest, RenderRunsBelongToTheLaneOfTheirPage) {
  // An old page far into its runs, a reloaded page starting again at 1.
  for (const char* revision : {"old:2", "new:2"}) ASSERT_TRUE(install(service, revision, "{}").has_value());
  // All three use layer "main", so only the lane taken from the revision keeps their runs apart.
  // Lane quiet has no installed stack, and its run is accepted all the same.
  ASSERT_TRUE(set_current_render_run(service, "main", 21, "old:2").has_value());
  ASSERT_TRUE(set_current_render_run(service, "main", 1, "new:2").has_value());
  ASSERT_TRUE(set_current_render_run(service, "main", 3, "quiet:7").has_value());
  const struct {
    const char* revision;
    std::uint64_t run;
    const char* reply;
  } cases[] = {
      {"new:2", 1, "<tile>"},
      {"old:2", 21, "<tile>"},
      {"old:2", 4, "stale render run '4' for layer 'main' (latest is 21)"},
      {"new:2", 2, "stale render run '2' for layer 'main' (latest is 1)"},
  };
  for (const auto& c : cases) {
    PreviewTileRequest request = tile_of(c.revision);
    request.renderLayer = "main";
    request.renderRunId = c.run;
    EXPECT_EQ(error_of(request), c.reply) << c.revision << " run " << c.run;
  }

  // A run set without a revision covers the lanes without one of their own.
  ASSERT_TRUE(install(service, "other:1", "{}").has_value());
  // Lane other has no run of its own and falls back to this 9, so its run 8 is stale. Lane new
  // keeps its own current run of 1, which the 9 must not replace.
  ASSERT_TRUE(set_current_render_run(service, "main", 9).has_value());
  PreviewTileRequest other = tile_of("other:1");
  other.renderLayer = "main";
  other.renderRunId = 8;
  EXPECT_EQ(error_of(other), "stale render run '8' for layer 'main' (latest is 9)");
  PreviewTileRequest fresh = tile_of("new:2");
  fresh.renderLayer = "main";
  fresh.renderRunId = 1;
  EXPECT_EQ(error_of(fresh), "<tile>");
}

// Three lanes are set by hand, first, second and the empty one, and the loop fills the remaining
// places. Setting first again makes second the oldest, so the late lane pushes second out.
TEST(RenderRunTableTest, KeepsABoundedNumberOfLanesForgettingTheLeastRecentlySet) {
  RenderRunMap runs(kRenderRunLockPoisoned);
  ASSERT_TRUE(set_current_render_run(runs, "main", 5, "first:1").has_value());
  ASSERT_TRUE(set_current_render_run(runs, "main", 5, "second:1").has_value());
  ASSERT_TRUE(set_current_render_run(runs, "main", 7).has_value());
  // Written as k + 3 on the left because the limit less 3 would wrap round in unsigned arithmetic
  // if the limit were below 3.
  for (std::size_t k = 0; k + 3 < kMaxRenderRunLanes; ++k) {  // now full
    ASSERT_TRUE(set_current_render_run(runs, "main", 2, "page" + std::to_string(k) + ":1").has_value());
  }
  // The generation is not part of the key: first:9 updates the lane that first:1 made, whose run
  // goes from 5 to 6.
  ASSERT_TRUE(set_current_render_run(runs, "main", 6, "first:9").has_value());  // first is recent again
  ASSERT_TRUE(set_current_render_run(runs, "main", 2, "late:1").has_value());
  auto table = runs.lock();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ((*table)->lanes.size(), kMaxRenderRunLanes);
  EXPECT_TRUE((*table)->lanes.contains(""));       // runs set without a revision stay
  EXPECT_TRUE((*table)->lanes.contains("first"));  // set again, so not the oldest
  EXPECT_EQ((*table)->lanes.at("first").runs.at("main"), 6u);
  EXPECT_FALSE((*table)->lanes.contains("second"));  // the least recently set went
  EXPECT_TRUE((*table)->lanes.contains("page0"));
  EXPECT_TRUE((*table)->lanes.contains("late"));
}

TEST_F(SamplerServiceTest, ARunSupersededDuringOrAfterSamplingDropsTheTile) {
  ASSERT_TRUE(install(service, "s:1", "{}").has_value());
  // The last column of a tile of size 2 sits at (24, 24): a new run set
  // there is after every row check, so only the final check sees it.
  for (double trigger : {0.0, 24.0}) {
    // Runs never go backwards and the first pass leaves 21 behind, so the second has to start
    // higher, at 30.
    std::uint64_t run = trigger == 0.0 ? 20 : 30;
    ASSERT_TRUE(set_current_render_run(service, "main", run).has_value());
    // This runs on the worker in the middle of a tile and takes the run table's lock, so it also
    // needs sampling to go on without that lock held.
    hooks->on_column = [&, run, trigger](double x, double z) {
      if (x == trigger && z == trigger) (void)set_current_render_run(service, "main", run + 1);
    };
    PreviewTileRequest request = tile_of("s:1", 2);
    request.renderLayer = "main";
    request.renderRunId = run;
    EXPECT_EQ(error_of(request), "stale render run '" + std::to_string(run) + "' for layer 'main' (latest is " +
                                     std::to_string(run + 1) + ")");
  }
}

TEST_F(SamplerServiceTest, ARunSupersededWhileQueuedIsRefused) {
  ASSERT_TRUE(install(service, "s:1", "{}").has_value());
  ASSERT_TRUE(set_current_render_run(service, "main", 5).has_value());
  Gate gate;
  hooks->on_column = [&](double, double) { gate.wait_open(); };
  // Carries no layer, so the change of run below cannot refuse it and it ends with a tile.
  auto first = std::async(std::launch::async, [&] { return request_preview_tile(service, tile_of("s:1")); });
  gate.await_waiting(1);  // the only worker is busy
  PreviewTileRequest queued = tile_of("s:1");
  queued.renderLayer = "main";
  queued.renderRunId = 5;
  auto second = std::async(std::launch::async, [&] { return request_preview_tile(service, queued); });
  // The second request may not have reached the queue yet. The outcome is the same either way: it
  // meets run 6 on entry or when the worker takes it up, with the same text.
  ASSERT_TRUE(set_current_render_run(service, "main", 6).has_value());
  gate.open();
  EXPECT_TRUE(first.get().has_value());
  const Failure refused = second.get().error();
  EXPECT_EQ(refused.message, "stale render run '5' for layer 'main' (latest is 6)");
  EXPECT_EQ(refused.kind, FailureKind::stale_render_run);
}

// Locks are broken one after another and stay broken, so each step runs with all the earlier
// damage in place. The order matters: a lock that stops every request has to come last.
TEST_F(SamplerServiceTest, BrokenLocksAnswerWithTheirTexts) {
  ASSERT_TRUE(install(service, "s:2", "{}").has_value());
  ASSERT_TRUE(install(service, "t:1", "{}").has_value());
  EXPECT_EQ(error_of(tile_of("t:1")), "<tile>");  // cached before the stack map breaks

  poison(*service.state().current_map);
  // Lane s is at generation 2, so s:1 would normally be stale. With the lane table unreadable the
  // request goes on to the stack lookup, which does not know it.
  EXPECT_EQ(error_of(tile_of("s:1")), "unknown preview stack revision 's:1'");  // lane check skipped

  poison(*service.state().stack_map);
  // No tile was asked of s:2 before, so the worker has no copy and must read the broken map.
  EXPECT_EQ(error_of(tile_of("s:2")), "stack map lock poisoned");
  EXPECT_EQ(error_of(tile_of("t:1")), "<tile>");  // served from the worker's copy

  poison(*service.state().current_render_runs);
  // Only a request with both a layer and a run reads the run table, so the earlier plain requests
  // could not show this failure.
  PreviewTileRequest layered = tile_of("t:1");
  layered.renderLayer = "main";
  layered.renderRunId = 1;
  EXPECT_EQ(error_of(layered), "current render run lock poisoned");
  EXPECT_EQ(set_current_render_run(service, "main", 1).error(), "current render run lock poisoned");

  // Every request is sent through this lock, so even t:1, which the worker could still serve from
  // its copy, is now refused.
  poison(service.state().job_sender);
  EXPECT_EQ(error_of(tile_of("t:1")), "sampler service lock poisoned");
}

TEST(JobChannelEnds, SendersSeeAGoneReceiverAndQueuedJobsAreDropped) {
  auto [sender, receiver] = TileJobChannel::open();
  TileJob queued;
  auto answer = queued.reply.get_future();
  ASSERT_TRUE(sender.send(std::move(queued)));
  // Dropping the receiver destroys the queued job and its promise unanswered, which is what makes
  // the waiting future throw.
  receiver.reset();
  EXPECT_THROW(answer.get(), std::future_error);  // "sampler thread dropped the request"
  EXPECT_FALSE(sender.send(TileJob{}));           // "sampler thread is gone"
}

TEST(JobChannelEnds, TheReceiverEndsWhenEverySenderIsGone) {
  std::unique_ptr<TileJobChannel::Receiver> receiver;
  {
    auto [sender, opened] = TileJobChannel::open();
    // The receiver is moved out of the block, while the sender and its copy end with it. The
    // channel closes only when both are gone.
    receiver = std::move(opened);
    auto copy = sender;
    ASSERT_TRUE(copy.send(TileJob{}));
  }
  EXPECT_TRUE(receiver->receive().has_value());  // queued jobs are still delivered
  // With the queue empty and no sender left, this returns nothing instead of waiting for ever.
  EXPECT_FALSE(receiver->receive().has_value());
}

// A worker looks for queued work before it counts itself idle: the look
// takes what is queued and does not wait on an open, empty channel.
TEST(JobChannelEnds, TryReceiveTakesWhatIsQueuedWithoutWaiting) {
  // The sender stays alive to the end of the test, so an empty result here means an empty queue,
  // not a closed channel.
  auto [sender, receiver] = TileJobChannel::open();
  EXPECT_FALSE(receiver->try_receive().has_value());
  ASSERT_TRUE(sender.send(TileJob{}));
  EXPECT_TRUE(receiver->try_receive().has_value());
  EXPECT_FALSE(receiver->try_receive().has_value());
}

// Of workers that overlap, only the one that leaves none sampling is told so.
TEST(SamplerBusyCount, OnlyTheLastWorkerToFinishLeavesNoneBusy) {
  // The count goes 1, 2, then 1 at the first finish, 2 after the new start, 1 and finally 0. Only
  // the step to 0 returns true, although three workers finish.
  SamplerBusyCount busy;
  busy.start();
  busy.start();
  EXPECT_FALSE(busy.finish());
  busy.start();
  EXPECT_FALSE(busy.finish());
  EXPECT_TRUE(busy.finish());
}

}  // namespace
}  // namespace vrl::wg
