// Stacks built to tie a worker up: a node named twice at every level of a
// deep chain costs one evaluation per level, a stack that would still cost
// too much is refused at installation, and a superseded tile frees its
// worker within a band of columns (the time it takes is in bench/).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "worldgen_core/density/density_cost.h"
#include "worldgen_core/sampler/column/compiled_preview_stack.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/tests/synthetic_stack.h"
#include "worldgen_core/sampler/tests/test_helpers.h"
#include "worldgen_core/sampler/output/tile_request.h"
#include "worldgen_core/sampler/column/grid_walk.h"
#include "worldgen_core/sampler/column/tile_sampling.h"

namespace vrl::wg {
namespace {

using namespace std::chrono_literals;

// f0 = `base`, fk = add(f(k-1), f(k-1)); the router's final density is f40.
std::string doubling_chain(const std::string& base) {
  std::string functions = R"("t:f0":)" + base;
  for (int k = 1; k <= 40; ++k) {
    const std::string below = "t:f" + std::to_string(k - 1);
    functions += R"(,"t:f)" + std::to_string(k) + R"(":{"type":"minecraft:add","argument1":")" + below +
                 R"(","argument2":")" + below + R"("})";
  }
  return R"({"seed":"1","noiseGeneratorSettingsJson":{"noise":{"min_y":-64,"height":384,"size_horizontal":1,)"
         R"("size_vertical":2},"noise_router":{"final_density":"t:f40"}},"densityFunctions":{)" +
         functions + R"(},"biomeSourceJson":{"type":"minecraft:fixed","biome":"minecraft:plains"}})";
}

const std::string kGradient =
    R"({"type":"minecraft:y_clamped_gradient","from_y":-64,"to_y":320,"from_value":1,"to_value":-1})";

// Runs `work` on a thread of its own and gives up (failing the whole run)
// when the guard against a hang runs out: the attack must not hang the suite.
template <typename Work>
void unless_it_hangs(Work work) {
  std::packaged_task<void()> task(work);
  auto done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(vrl::testing::kHangGuard) != std::future_status::ready) {
    ADD_FAILURE() << "still running after " << vrl::testing::kHangGuard.count() << " s";
    std::_Exit(1);
  }
  done.get();
}

TEST(CostlyStacks, ANodeNamedTwiceIsEvaluatedOncePerPoint) {
  const StackDocument document = StackDocument::parse(doubling_chain(kGradient));
  auto stack = read_preview_stack_payload(document);
  ASSERT_TRUE(stack.has_value()) << stack.error();
  const DensityNodeId final_density = stack->context.router_node(RouterSlot::final_density);
  EXPECT_LE(density_evaluation_cost(stack->context.program, final_density), 100.0);
  EXPECT_TRUE(check_evaluation_cost(*stack).has_value());
  PreviewStackScratch scratch;
  unless_it_hangs([&] {
    // 2^40 times the gradient: +2^40 at the bottom of the level, negative
    // above y 128, so the surface is the last block below it.
    for (const SurfaceAccuracy accuracy : {SurfaceAccuracy::Exact, SurfaceAccuracy::Local}) {
      EXPECT_EQ(sample_column(*stack, scratch, 3.0, -7.0, accuracy, true).surface, 127.0);
    }
  });
}

TEST(CostlyStacks, AStackThatWouldStillCostTooMuchIsRefusedAtInstallation) {
  // Under a cache_2d read at any height, the chain's nodes are not pure:
  // nothing keeps their values, and every path counts.
  const std::string impure = R"({"type":"minecraft:cache_2d","argument":)" + kGradient + "}";
  auto service = spawn_sampler_threads(1);
  ASSERT_TRUE(service.has_value());
  unless_it_hangs([&] {
    const auto installed = apply_preview_stack(*service, "t:1", doubling_chain(impure), std::nullopt);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(),
              "density function 'final_density' may take 3298534883327 evaluations per point, more than the limit "
              "of 1048576");
    // Never installed: a request for it finds nothing.
    PreviewTileRequest request;
    request.revision = "t:1";
    request.maxX = 4.0;
    request.tileSize = 1;
    EXPECT_EQ(request_preview_tile(*service, request).error().message, "unknown preview stack revision 't:1'");
  });
  // The same chain over the pure gradient installs.
  EXPECT_TRUE(apply_preview_stack(*service, "t:2", doubling_chain(kGradient), std::nullopt).has_value());
}

TEST(CostlyStacks, ASupersededTileFreesItsWorkerWithinABandOfColumns) {
  struct Case {
    const char* supersede;
    std::function<bool(SamplerService&)> supersede_tile;
    const char* refusal;
    FailureKind kind;
  };
  const std::vector<Case> cases = {
      {"a newer render run",
       [](SamplerService& service) { return set_current_render_run(service, "main", 2).has_value(); },
       "stale render run '1' for layer 'main' (latest is 2)", FailureKind::stale_render_run},
      {"a newer revision in its lane",
       [](SamplerService& service) { return testing::install(service, "s:2", "{}").has_value(); },
       "stale preview revision 's:1' (latest is 's:2')", FailureKind::stale_preview_revision},
  };
  constexpr std::int32_t kTileSize = 64;
  // The tile is superseded while its only worker samples the first column
  // of a band (row 10, columns 20 to 23): the worst case, the whole rest of
  // the band is still to come.
  const std::int64_t superseding_column = 10 * tile_grid_side(kTileSize) + 5 * kColumnBand + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.supersede);
    auto hooks = std::make_shared<testing::SyntheticHooks>();
    auto service = spawn_sampler_threads(1, testing::synthetic_compiler(hooks));
    ASSERT_TRUE(service.has_value());
    ASSERT_TRUE(testing::install(*service, "s:1", "{}").has_value());
    ASSERT_TRUE(set_current_render_run(*service, "main", 1).has_value());
    std::atomic<std::int64_t> columns{0};
    std::atomic<bool> superseded{false};
    hooks->on_column = [&](double, double) {
      if (++columns == superseding_column) superseded = c.supersede_tile(*service);
    };
    PreviewTileRequest request;
    request.revision = "s:1";
    request.maxX = 64.0;
    request.tileSize = kTileSize;
    request.renderLayer = "main";
    request.renderRunId = 1;
    const auto refused = request_preview_tile(*service, request);
    ASSERT_TRUE(superseded);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, c.refusal);
    EXPECT_EQ(refused.error().kind, c.kind);
    // The worker finishes the band it is in and asks again before the next
    // one: at most the rest of a band is sampled for a tile no one wants.
    EXPECT_LE(columns - superseding_column, kColumnBand - 1);
  }
}

}  // namespace
}  // namespace vrl::wg
