// How the source profile commands answer a blocking job that ends without a
// result: each with its own "task failed" text and the pool's description.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/invoke_handler.h"
#include "app/source_profile_commands.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

// The order matters: the app handle is built on the pool, so the pool must come first and is
// destroyed after it. One sampler thread is enough, as the replaced work throws before it samples
// anything.
struct Harness {
  shell::BlockingPool blocking{2};
  AppHandle app{blocking, {}};
  ManagedState state{*wg::spawn_sampler_threads(1)};
};

// Every part of the work throws, as a panicking job would.
SourceProfileWork throwing_work() {
  SourceProfileWork work;
  // Accepts whatever arguments a part of the work is given, so one lambda serves them all. The
  // returns after its calls are not reached; they only give each function a value on the path the
  // compiler still sees.
  auto boom = [](auto&&...) -> decltype(auto) { throw std::runtime_error("boom"); };
  work.load_summary = [=](auto&&... a) -> Result<profiles::NativeSourceProfileSummary> {
    boom(a...);
    return fail("");
  };
  work.build_stack = [=](auto&&... a) -> Result<wg::PreviewStackPayload> {
    boom(a...);
    return fail("");
  };
  work.smoke_stack = [=](auto&&... a) -> Result<wg::ProfilePreviewSmokeResult> {
    boom(a...);
    return fail("");
  };
  work.stage_collection = [=](auto&&... a) -> Result<std::filesystem::path> {
    boom(a...);
    return fail("");
  };
  work.clear_collection = [=](auto&&... a) -> Status {
    boom(a...);
    return fail("");
  };
  work.pick_mod_jar = [=]() -> Result<profiles::PickedPath> {
    boom();
    return fail("");
  };
  // These pickers share one function, yet the replies below differ, so the "task failed" text has
  // to come from the command and not from the work.
  work.pick_datapack_zip = work.pick_mod_jar;
  work.pick_instance_folder = work.pick_mod_jar;
  work.pick_pregen_path = [=](auto&&... a) -> Result<profiles::PickedPath> {
    boom(a...);
    return fail("");
  };
  return work;
}

TEST(SourceProfileCommands, AJobWithoutAResultAnswersItsTaskFailedText) {
  vrl::testing::TempDir home;
  // The settings and data folders are moved into the temporary home before the harness is built,
  // so nothing of the user's own is read or written.
  vrl::testing::ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").string());
  vrl::testing::ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  Harness h;
  // The work is shared by the whole process through a reference. It is kept here and put back at
  // the end, or later tests would run the throwing one.
  SourceProfileWork saved = source_profile_work();
  source_profile_work() = throwing_work();
  const std::string stack_args =
      R"({"profilePath":"p","selectedSourceKeys":[],"seed":"0","dimension":"minecraft:overworld",)"
      R"("minecraftVersion":"1_21_1","mdfMode":false})";
  // Each command gets a full set of arguments, so that the reply comes from the job and not from a
  // refusal to read them.
  struct Case {
    const char* command;
    std::string args;
    const char* prefix;
  } cases[] = {
      {"load_source_profile_summary", R"({"profilePath":"p"})", "source profile summary task failed: "},
      {"load_source_profile_preview_stack", stack_args, "source profile preview stack task failed: "},
      {"smoke_source_profile_preview_stack",
       R"({"profilePath":"p","selectedSourceKeys":[],"seed":"0","dimension":"minecraft:overworld","tileSize":4})",
       "source profile preview smoke task failed: "},
      {"stage_source_archive_collection", R"({"selectedSourceKeys":[],"addedArchivePath":"a.jar"})",
       "source collection task failed: "},
      {"clear_source_archive_collection", "{}", "source collection cleanup task failed: "},
      {"select_source_jar", "{}", "JAR picker task failed: "},
      {"select_source_datapack", "{}", "datapack picker task failed: "},
      {"select_modpack_profile", "{}", "folder picker task failed: "},
      {"select_pregen_path", R"({"kind":"server-jar"})", "pregen path picker task failed: "},
  };
  for (const auto& c : cases) {
    auto reply = invoke_handler(command_table(), h.app, h.state, c.command, c.args);
    EXPECT_EQ(reply.status, 422) << c.command;
    // The message joins three parts: for select_source_jar it is "JAR picker task failed: ", then
    // the pool's "job failed: ", then the exception's own text, "boom".
    EXPECT_EQ(reply.body, json::dump_compact(
                              json::Json{{"kind", "failed"}, {"message", std::string(c.prefix) + "job failed: boom"}}))
        << c.command;
  }
  // The loop uses only expectations that do not end the test, so this line is reached even after a
  // mismatch.
  source_profile_work() = saved;
}

}  // namespace
}  // namespace vrl::app
