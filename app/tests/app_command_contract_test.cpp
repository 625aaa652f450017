// The commands as contract/commands.json declares them: each argument read
// with the shared rules, refused with the bridge's texts before any work.
#include <gtest/gtest.h>

#include "app/invoke_handler.h"
#include "contract/command_contract.h"

namespace vrl::app {
namespace {

// app is initialised from blocking, so blocking has to stay declared before it: members are built
// in declaration order and destroyed in reverse.
struct Harness {
  shell::BlockingPool blocking{2};
  AppHandle app{blocking, {}};
  ManagedState state{*wg::spawn_sampler_threads(1)};
};

// Builds the expected body through the JSON writer, so quotes in a cause, as in string "0", come
// out escaped as they must be in the reply.
std::string rejection(const std::string& command, const std::string& key, const std::string& cause) {
  json::Json body = {{"kind", "failed"},
                     {"message", "invalid args `" + key + "` for command `" + command + "`: " + cause}};
  return json::dump_compact(body);
}

// Sends each body through invoke_handler with the program's own table, so a row covers the lookup,
// the argument reading and the encoding of the refusal together.
TEST(CommandContract, ArgumentsAreRefusedWithTheBridgesTextsBeforeAnyWork) {
  struct Case {
    const char* command;
    const char* body;
    // The argument the refusal must name. When several are absent this pins the reading order: an
    // empty object for set_preview_stack has to name revision.
    const char* key;
    // The text that follows the command name in the message. Limits are probed one step outside,
    // as with gridSize 2147483648, one above the largest i32. In the chunks row [1,2] is a valid
    // pair but {"x":1} lacks z, and that one element refuses the whole list.
    std::string cause;
  } cases[] = {
      // The first argument refused in the listed order is the answer.
      {"set_preview_stack", "{}", "revision", "command set_preview_stack missing required key revision"},
      {"save_vrl_settings", R"({"documents":{}})", "document",
       "command save_vrl_settings missing required key document"},
      {"set_current_viewport_render_run", R"({"renderLayer":"main","renderRunId":1.5})", "renderRunId",
       "invalid type: floating point `1.5`, expected u64"},
      {"sample_preview_tile", R"({"revision":"r","minX":"0","minZ":0,"maxX":16,"tileSize":4})", "minX",
       "invalid type: string \"0\", expected f64"},
      {"sample_preview_tile", R"({"revision":"r","minX":0,"minZ":0,"maxX":16,"tileSize":4,"renderRunId":-1})",
       "renderRunId", "invalid value: integer `-1`, expected u64"},
      {"scan_region_metrics",
       R"({"revision":"r","minBlockX":0,"minBlockZ":0,"maxBlockX":1,"maxBlockZ":1,"gridSize":2147483648})", "gridSize",
       "invalid value: integer `2147483648`, expected i32"},
      {"save_map_png", R"({"fileName":"a.png","pngBase64":5})", "pngBase64",
       "invalid type: integer `5`, expected a string"},
      {"save_map_png", R"({"fileName":"a.png","pngBase64":"","exportScale":-2})", "exportScale",
       "invalid value: integer `-2`, expected u32"},
      {"list_pregen_controller_documents", R"({"kind":"world"})", "kind",
       "unknown variant `world`, expected one of `managed_world`, `queue`, `ledger`, `checkpoint`"},
      {"load_pregen_controller_document", R"({"kind":3,"documentId":"a"})", "kind",
       "invalid type: integer `3`, expected variant identifier"},
      {"accept_pregen_eula", R"({"profileId":"p","accepted":"yes"})", "accepted",
       "invalid type: string \"yes\", expected a boolean"},
      {"load_source_profile_preview_stack", R"({"profilePath":"p","selectedSourceKeys":["a",false]})",
       "selectedSourceKeys", "invalid type: boolean `false`, expected a string"},
      {"stage_source_archive_collection", R"({"currentProfilePath":7})", "currentProfilePath",
       "invalid type: integer `7`, expected a string"},
      {"select_pregen_path", R"({"kind":null})", "kind", "invalid type: null, expected a string"},
      {"inspect_managed_world_chunks", R"({"profileId":"p","dimensionId":"d","chunks":[[1,2],{"x":1}]})", "chunks",
       "invalid chunk coordinate"},
      {"reset_managed_world_chunks", R"({"profileId":"p","dimensionId":"d","operationId":"o","chunks":{}})", "chunks",
       "invalid type: map, expected a sequence"},
  };
  Harness h;
  for (const auto& c : cases) {
    auto reply = invoke_handler(command_table(), h.app, h.state, c.command, c.body);
    EXPECT_EQ(reply.status, 422) << c.command << " " << c.body;
    // Compares the whole body, so a changed kind or key fails as well as a changed cause.
    EXPECT_EQ(reply.body, rejection(c.command, c.key, c.cause)) << c.command << " " << c.body;
  }
}

TEST(CommandContract, ReadersGiveTheHandlerEachArgumentAsItsType) {
  // Calls the readers directly, without the dispatcher, to see the typed fields a handler works
  // from. The body sets one optional argument to null and leaves another out, so both ways of
  // being empty are covered.
  json::Json object = *json::parse(
      R"({"revision":"r:1","minX":-8,"minZ":0.5,"maxX":8,"tileSize":16,"surfaceAccuracy":null,"renderRunId":7})");
  auto tile = commands::read_sample_preview_tile_args(CommandArgs("sample_preview_tile", object));
  // Stops the test on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(tile) << tile.error();
  EXPECT_EQ(tile->revision, "r:1");
  EXPECT_EQ(tile->min_x, -8.0);  // a whole number is a number
  // 0.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(tile->min_z, 0.5);
  EXPECT_EQ(tile->tile_size, 16);
  EXPECT_EQ(tile->surface_accuracy, std::nullopt);  // null and absent are the same
  EXPECT_EQ(tile->compute_terrain, std::nullopt);
  EXPECT_EQ(tile->render_run_id, 7u);

  object = *json::parse(
      R"({"profileId":"p","dimensionId":"minecraft:overworld","operationId":"o","chunks":[{"x":-1,"z":2},[3,-4]],)"
      R"("protectionOverrideIds":["spawn"]})");
  auto reset = commands::read_reset_managed_world_chunks_args(CommandArgs("reset_managed_world_chunks", object));
  ASSERT_TRUE(reset) << reset.error();
  // Both spellings of a chunk end up as the same type: {"x":-1,"z":2} is read by name, [3,-4] by
  // position with x first.
  EXPECT_EQ(reset->chunks, (std::vector<pregen::ChunkCoordinate>{{-1, 2}, {3, -4}}));
  EXPECT_EQ(reset->protection_override_ids, std::vector<std::string>{"spawn"});
}

// The contract's kinds are the pregen documents' own, in their order.
TEST(CommandContract, DocumentKindsAreThePregenKinds) {
  // Has to stop the test on a mismatch, because the loop indexes both lists with the size of one.
  ASSERT_EQ(commands::kPregenDocumentKindValues.size(), pregen::kPregenDocumentKinds.size());
  for (std::size_t i = 0; i < pregen::kPregenDocumentKinds.size(); ++i) {
    // Decodes the contract's text into the enum and compares it with the entry at the same index,
    // so swapping two kinds in one list fails even though both still hold the same set.
    auto kind = json::ValueReader<pregen::PregenDocumentKind>::read(json::Json(commands::kPregenDocumentKindValues[i]));
    ASSERT_TRUE(kind) << kind.error();
    EXPECT_EQ(*kind, pregen::kPregenDocumentKinds[i]);
  }
}

}  // namespace
}  // namespace vrl::app
