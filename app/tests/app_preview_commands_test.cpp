// The preview commands as the bridge calls them, with a real sampling
// service behind them and the page's vanilla stack installed.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

#include "app/invoke_handler.h"
#include "app/sampler_job.h"
#include "app/tests/preview_tile_bytes.h"
#include "app/tests/rejection.h"
#include "worldgen_core/sources/tests/carried_archive_reads.h"

namespace vrl::app {
namespace {

using testing::decode_tile;
using testing::vanilla_stack_payload;

// Every call runs through the same handler and command table. The pool comes first because the
// handle is built on it, and members are destroyed in reverse order.
struct Harness {
  shell::BlockingPool blocking{8};
  AppHandle app{blocking, {}};
  ManagedState state{*wg::spawn_sampler_threads(2)};

  // Arguments are turned into text and parsed again by the handler, so a test covers the decoding
  // of a request too. `call_raw` is for bodies that a JSON value cannot produce, such as an
  // out-of-range number.
  shell::BridgeReply call(const std::string& command, const json::Json& args) {
    return invoke_handler(command_table(), app, state, command, json::dump_compact(args));
  }
  shell::BridgeReply call_raw(const std::string& command, const std::string& body) {
    return invoke_handler(command_table(), app, state, command, body);
  }
};

// A valid tile to start from, 16 wide with 4 cells a side, so one step is (16 - 0) / 4 = 4. Keys
// in `extra` replace a default or are added: {"tileSize", 0} takes the place of 4, while
// "surfaceAccuracy" is new.
json::Json tile_args(const std::string& revision, json::Json extra = json::Json::object()) {
  json::Json args = {{"revision", revision}, {"minX", 0.0}, {"minZ", 0.0}, {"maxX", 16.0}, {"tileSize", 4}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

// Works like `tile_args`, for a valid region of 256 by 256 blocks. A grid size of 4 means 4 * 4 =
// 16 samples, the number the report test counts.
json::Json region_args(const std::string& revision, json::Json extra = json::Json::object()) {
  json::Json args = {{"revision", revision}, {"minBlockX", 0.0}, {"minBlockZ", 0.0}, {"maxBlockX", 256.0},
                     {"maxBlockZ", 256.0},   {"gridSize", 4},    {"topN", 3},        {"seaLevel", 63.0}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

constexpr int kRejected = 422;

// One harness serves the whole suite, so stacks installed and render runs set by one test remain
// for the next. A test that installs a stack should give it a revision name of its own, and "s:1"
// has to stay as it is set up here.
class PreviewCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness_ = new Harness();
    auto installed = harness_->call("set_preview_stack",
                                    json::Json{{"revision", "s:1"}, {"payloadJson", vanilla_stack_payload("42")}});
    // A fatal failure here leaves the suite without the stack that most calls sample.
    ASSERT_EQ(installed.status, 200) << installed.body;
    ASSERT_EQ(json::parse(installed.body).value().at("seaLevel"), 63);
  }
  static void TearDownTestSuite() {
    // The sampler workers are detached and outlive the harness.
    delete harness_;
    harness_ = nullptr;
  }
  static Harness* harness_;
};
Harness* PreviewCommands::harness_ = nullptr;

TEST_F(PreviewCommands, RefusalsBeforeAnyWorkAndTheServicesOwnTexts) {
  // Three sources of refusal are mixed here: the decoding of arguments ("invalid args ..."), the
  // commands' own checks and the service's texts. "none:1" is never installed, so a row that names
  // it and still expects a size message shows that the size is tested first. A span of 0 - 0 or of
  // -16 - 0 is refused as not positive, and 2.0 is refused for `topN` although it is a whole
  // number.
  struct Case {
    const char* command;
    json::Json args;
    std::string answer;  // a prefix where the cause belongs to a library
    bool prefix = false;
  } cases[] = {
      {"set_preview_stack", {{"revision", ""}, {"payloadJson", "{}"}}, "revision must not be empty"},
      {"set_preview_stack",
       {{"revision", "s:2"}},
       "invalid args `payloadJson` for command `set_preview_stack`: "
       "command set_preview_stack missing required key payloadJson"},
      {"set_preview_stack", {{"revision", "s:2"}, {"payloadJson", "{"}}, "invalid stack payload JSON: ", true},
      {"set_preview_stack",
       {{"revision", "s:2"}, {"payloadJson", "{}"}, {"baseRevision", "none:1"}},
       "unknown base preview stack revision 'none:1'"},
      {"set_preview_stack",
       {{"revision", "s:2"}, {"payloadJson", "{}"}, {"changes", json::Json::array({{{"kind", "seed"}}})}},
       "invalid args `changes` for command `set_preview_stack`: unknown stack change kind seed, expected "
       "density_function, noise, noise_settings or biome_source"},
      {"set_preview_stack",
       {{"revision", "s:2"},
        {"payloadJson", "{}"},
        {"changes",
         json::Json::array({{{"kind", "noise"}, {"resource", "a:n"}, {"pointer", "/firstOctave"}, {"value", 1}}})}},
       "Override resource missing from preview stack: noise:a:n"},
      {"set_current_viewport_render_run",
       {{"renderLayer", "main"}, {"renderRunId", -1}},
       "invalid args `renderRunId` for command `set_current_viewport_render_run`: "
       "invalid value: integer `-1`, expected u64"},
      // The size is refused before the service is asked, so the unknown
      // revision is never reported.
      {"sample_preview_tile", tile_args("none:1", {{"tileSize", 0}}), "tile_size must be positive"},
      {"sample_preview_tile", tile_args("none:1", {{"tileSize", -1}}), "tile_size must be positive"},
      {"sample_preview_tile", tile_args("none:1", {{"tileSize", 1025}}), "tile_size must be <= 1024"},
      {"sample_preview_tile", tile_args("none:1", {{"maxX", 0.0}}),
       "tile span (maxX - minX) must be positive and finite"},
      {"sample_preview_tile", tile_args("none:1", {{"maxX", -16.0}}),
       "tile span (maxX - minX) must be positive and finite"},
      {"sample_preview_tile", tile_args("none:1", {{"tileSize", 64.5}}),
       "invalid args `tileSize` for command `sample_preview_tile`: invalid type: floating point `64.5`, expected i32"},
      {"sample_preview_tile", tile_args("none:1", {{"tileSize", "64"}}),
       "invalid args `tileSize` for command `sample_preview_tile`: invalid type: string \"64\", expected i32"},
      {"sample_preview_tile", tile_args("none:1"), "unknown preview stack revision 'none:1'"},
      // The upper bounds themselves pass the shape checks and reach the service.
      {"sample_preview_tile", tile_args("none:1", {{"tileSize", 1024}}), "unknown preview stack revision 'none:1'"},
      {"scan_region_metrics", region_args("none:1", {{"gridSize", 1024}}), "unknown preview stack revision 'none:1'"},
      {"scan_region_metrics", region_args("none:1", {{"gridSize", 0}}), "grid_size must be positive"},
      {"scan_region_metrics", region_args("none:1", {{"gridSize", 1025}}), "grid_size must be <= 1024"},
      {"scan_region_metrics", region_args("none:1"), "unknown preview stack revision 'none:1'"},
      {"scan_region_metrics", region_args("s:1", {{"topN", 2.0}}),
       "invalid args `topN` for command `scan_region_metrics`: invalid type: floating point `2.0`, expected u64"},
  };
  // Whatever its source, a refusal has the same status, content type and kind; only the message
  // tells them apart.
  for (const auto& c : cases) {
    auto reply = harness_->call(c.command, c.args);
    EXPECT_EQ(reply.status, kRejected) << c.command << " " << c.args.dump();
    EXPECT_EQ(reply.content_type, "application/json");
    const testing::Rejection rejection = testing::rejection_of(reply.body);
    EXPECT_EQ(rejection.kind, "failed") << reply.body;
    if (c.prefix) {
      // Only the start is compared, because the rest of the text comes from the JSON parser.
      EXPECT_TRUE(rejection.message.starts_with(c.answer)) << reply.body;
    } else {
      EXPECT_EQ(rejection.message, c.answer) << c.command << " " << c.args.dump();
    }
  }
}

// Two ways in are tested: a body with 1e999 goes through the handler and is answered 400 as
// unreadable, and infinities already in the arguments get each command's own refusal.
TEST_F(PreviewCommands, BoundsAtInfinityAreRefused) {
  // The bridge's JSON reader already refuses numbers beyond a double's range;
  // the commands refuse them too, whoever decoded the arguments.
  EXPECT_EQ(
      harness_->call_raw("sample_preview_tile", R"({"revision":"s:1","minX":0,"minZ":1e999,"maxX":16,"tileSize":4})")
          .status,
      400);
  // The span is maxX - minX, so an infinite minX or maxX is reported as a bad span. minZ is not
  // part of the span and gets the message about bounds.
  struct Case {
    const char* command;
    json::Json args;
    const char* answer;
  } cases[] = {
      {"sample_preview_tile", tile_args("s:1", {{"minZ", INFINITY}}), "tile bounds must be finite"},
      {"sample_preview_tile", tile_args("s:1", {{"minX", -INFINITY}}),
       "tile span (maxX - minX) must be positive and finite"},
      {"sample_preview_tile", tile_args("s:1", {{"maxX", INFINITY}}),
       "tile span (maxX - minX) must be positive and finite"},
      {"scan_region_metrics", region_args("s:1", {{"maxBlockX", INFINITY}}), "region bounds must be finite"},
      {"scan_region_metrics", region_args("s:1", {{"minBlockZ", -INFINITY}}), "region bounds must be finite"},
  };
  for (const auto& c : cases) {
    // Dispatched directly because JSON text has no infinity: the writer would turn it into null
    // and the command would never see the value.
    auto answer = dispatch_command(command_table(), {c.command, c.args, harness_->app, harness_->state});
    // The reply itself must be present and must hold a failure; both are needed before its error
    // is read.
    ASSERT_TRUE(answer && !*answer) << c.command;
    EXPECT_EQ(answer->error().message, c.answer) << c.command;
  }
}

// The same tile is sampled at each accuracy setting and must have the same layout every time.
TEST_F(PreviewCommands, SamplesATileInTheNativeEncoding) {
  for (const char* accuracy : {"exact", "local_refine", "estimate"}) {
    auto reply = harness_->call("sample_preview_tile", tile_args("s:1", {{"surfaceAccuracy", accuracy}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "application/octet-stream");
    auto tile = decode_tile(reply.body);
    ASSERT_TRUE(tile) << accuracy;
    EXPECT_EQ(tile->version, 1u);
    EXPECT_EQ(tile->tileSize, 4u);
    // The span divided by the tile size: (16 - 0) / 4 = 4.
    EXPECT_EQ(tile->stepQuart, 4.0);
    // Each side has three cells more than the 4 asked for, so the arrays hold 7 * 7 = 49 values.
    ASSERT_EQ(tile->biomes.size(), 7u * 7u);
    ASSERT_FALSE(tile->palette.empty());
    // One index serves all three arrays. A biome value is an index into the palette and must stay
    // below its size.
    for (std::size_t i = 0; i < tile->biomes.size(); ++i) {
      EXPECT_LT(tile->biomes[i], tile->palette.size());
      EXPECT_TRUE(std::isfinite(tile->surface[i])) << accuracy << " cell " << i;
      EXPECT_TRUE(std::isfinite(tile->terrain[i])) << accuracy << " cell " << i;
    }
  }
  // Without terrain every terrain value is +infinity.
  auto reply = harness_->call("sample_preview_tile", tile_args("s:1", {{"computeTerrain", false}}));
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto tile = decode_tile(reply.body);
  ASSERT_TRUE(tile);
  // An exact comparison works because infinity equals itself; a finite value, -infinity or NaN
  // would fail.
  for (double t : tile->terrain) EXPECT_EQ(t, INFINITY);
}

// A tile request may name a render layer and a run id. It is sampled unless that layer has a
// current run and the id differs from it.
TEST_F(PreviewCommands, OnlyTheCurrentRunOfALayerIsSampled) {
  auto set = harness_->call("set_current_viewport_render_run", json::Json{{"renderLayer", "main"}, {"renderRunId", 5}});
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.body, "null");
  // The match is exact and not "at least": with 5 current, both the older 4 and the newer 6 are
  // refused. The rows without a run id, or with a layer for which no run was set, are sampled.
  struct Case {
    json::Json run;
    bool sampled;
  } cases[] = {
      {{{"renderLayer", "main"}, {"renderRunId", 4}}, false},
      {{{"renderLayer", "main"}, {"renderRunId", 6}}, false},
      {{{"renderLayer", "main"}, {"renderRunId", 5}}, true},
      {{{"renderLayer", "compare"}, {"renderRunId", 1}}, true},  // no run set for that layer
      {{{"renderLayer", "main"}}, true},                         // no run id: no test
      {json::Json::object(), true},
  };
  for (const auto& c : cases) {
    auto reply = harness_->call("sample_preview_tile", tile_args("s:1", c.run));
    if (c.sampled) {
      EXPECT_EQ(reply.status, 200) << c.run.dump() << " " << reply.body;
    } else {
      EXPECT_EQ(reply.status, kRejected) << c.run.dump();
      // Only the refused rows get here, and each of them has a run id to read.
      const std::string run = std::to_string(c.run["renderRunId"].get<std::uint64_t>());
      // The kind differs from the usual "failed", so a caller can tell an outdated request from a
      // real error without reading the message.
      EXPECT_EQ(
          testing::rejection_of(reply.body),
          (testing::Rejection{"stale-render-run", "stale render run '" + run + "' for layer 'main' (latest is 5)"}));
    }
  }
}

// Two runs are current for one layer at the same time: 30 for the lane of "page:2" and 5 for
// requests of other lanes.
TEST_F(PreviewCommands, ARunSetWithARevisionBelongsToItsLaneOnly) {
  auto installed = harness_->call("set_preview_stack",
                                  json::Json{{"revision", "page:2"}, {"payloadJson", vanilla_stack_payload("42")}});
  ASSERT_EQ(installed.status, 200) << installed.body;
  // Set again here although another test sets the same run, so this test also passes when it runs
  // alone.
  auto global =
      harness_->call("set_current_viewport_render_run", json::Json{{"renderLayer", "main"}, {"renderRunId", 5}});
  ASSERT_EQ(global.status, 200) << global.body;
  auto set = harness_->call("set_current_viewport_render_run",
                            json::Json{{"renderLayer", "main"}, {"renderRunId", 30}, {"revision", "page:2"}});
  ASSERT_EQ(set.status, 200) << set.body;
  // Run 30 is accepted for "page:2" but refused for "s:1", which still goes by 5. A run set with a
  // revision therefore neither replaces the general one nor leaks into other lanes.
  struct Case {
    const char* revision;
    int run;
    int status;
  } cases[] = {
      {"page:2", 30, 200},
      {"page:2", 29, kRejected},
      {"s:1", 30, kRejected},  // other lanes keep the run set without a revision
      {"s:1", 5, 200},
  };
  for (const auto& c : cases) {
    auto reply =
        harness_->call("sample_preview_tile", tile_args(c.revision, {{"renderLayer", "main"}, {"renderRunId", c.run}}));
    EXPECT_EQ(reply.status, c.status) << c.revision << " run " << c.run << ": " << reply.body;
  }
  // The revision must be a string. A number is refused and not ignored, which would have set the
  // run for other lanes as well.
  auto bad = harness_->call("set_current_viewport_render_run",
                            json::Json{{"renderLayer", "main"}, {"renderRunId", 31}, {"revision", 3}});
  EXPECT_EQ(bad.status, kRejected);
}

TEST_F(PreviewCommands, ScansARegionIntoItsReport) {
  auto reply = harness_->call("scan_region_metrics", region_args("s:1"));  // no height limits given
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.content_type, "application/json");
  auto report = json::parse(reply.body);
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["schema"], "veyra-relief-lab.region-metrics.v1");
  EXPECT_EQ((*report)["revision"], "s:1");
  EXPECT_EQ((*report)["gridSize"], 4);
  // Counting starts with the samples outside the top list, then adds those of each listed biome.
  std::uint64_t counted = (*report)["biomeShares"]["other"]["samples"].get<std::uint64_t>();
  // At most 3 entries, as `topN` asks; fewer are fine when the region has fewer biomes.
  ASSERT_LE((*report)["biomeShares"]["top"].size(), 3u);
  for (const auto& share : (*report)["biomeShares"]["top"]) counted += share["samples"].get<std::uint64_t>();
  // Every one of the 4 * 4 grid samples is counted exactly once, either in the top list or in the
  // rest.
  EXPECT_EQ(counted, 16u);
}

TEST_F(PreviewCommands, ABlankRevisionIsARevisionAndADeltaLaysOverItsBase) {
  // A single space is accepted as a name; only the empty string is refused, as the first row of
  // the refusal table shows.
  auto blank =
      harness_->call("set_preview_stack", json::Json{{"revision", " "}, {"payloadJson", vanilla_stack_payload("7")}});
  ASSERT_EQ(blank.status, 200) << blank.body;
  auto sampled = harness_->call("sample_preview_tile", tile_args(" "));
  EXPECT_EQ(sampled.status, 200) << sampled.body;

  // The payload holds nothing but a seed. Everything else needed for sampling has to come from the
  // base revision " ".
  auto delta = harness_->call(
      "set_preview_stack", json::Json{{"revision", "d:1"}, {"payloadJson", R"({"seed":"8"})"}, {"baseRevision", " "}});
  ASSERT_EQ(delta.status, 200) << delta.body;
  // The base is sampled after the delta was installed. Had the delta changed the base itself, both
  // tiles would come from seed 8 and the comparison below would fail.
  auto seven = decode_tile(harness_->call("sample_preview_tile", tile_args(" ")).body);
  auto eight = decode_tile(harness_->call("sample_preview_tile", tile_args("d:1")).body);
  ASSERT_TRUE(seven && eight);
  EXPECT_NE(seven->surface, eight->surface) << "the delta's seed is sampled";
}

TEST_F(PreviewCommands, ASecondInstallOfAVersionReadsNoArchiveAndSamplesTheSame) {
  auto first = decode_tile(harness_->call("sample_preview_tile", tile_args("s:1", {{"tileSize", 16}})).body);
  // Taken after the first sampling, so reads made by that sampling are not counted against the
  // second install.
  const std::uint64_t reads = wg::carried_version_archive_reads();
  // The same payload under another revision name, so the stack is installed anew and not just
  // found under its old name.
  auto again = harness_->call("set_preview_stack",
                              json::Json{{"revision", "s:again"}, {"payloadJson", vanilla_stack_payload("42")}});
  ASSERT_EQ(again.status, 200) << again.body;
  // An unchanged counter means the second install did without opening the archive of the version.
  EXPECT_EQ(wg::carried_version_archive_reads(), reads);

  auto second = decode_tile(harness_->call("sample_preview_tile", tile_args("s:again", {{"tileSize", 16}})).body);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->palette, first->palette);
  EXPECT_EQ(second->biomes, first->biomes);
  // Sizes must agree before the byte comparison, which reads the length of the first tile from
  // both.
  ASSERT_EQ(second->surface.size(), first->surface.size());
  // Bytes are compared and not values, so even 0.0 against -0.0 would count as a difference.
  EXPECT_EQ(0, std::memcmp(second->surface.data(), first->surface.data(), first->surface.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(second->terrain.data(), first->terrain.data(), first->terrain.size() * sizeof(double)));
}

// Tells the two ways a job can fail apart: an exception is wrapped in the text of a failed join,
// while an error the job returns is passed on as it is.
TEST(SamplerJob, AJobThatThrowsAnswersTheJoinFailure) {
  shell::BlockingPool pool(1);
  // The exception must not escape into the caller; it comes back as an error that still carries
  // its text, "boom".
  auto thrown = run_sampler_job(pool, []() -> Status { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "sampler task join failed: job failed: boom");
  // Runs on the same pool, so it also shows that the pool still takes jobs after one has thrown.
  auto refused = run_sampler_job(pool, []() -> Status { return fail("unknown preview stack revision 'x'"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown preview stack revision 'x'") << "the job's own text passes unchanged";
}

}  // namespace
}  // namespace vrl::app
