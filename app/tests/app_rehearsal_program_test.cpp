// The disposable rehearsal and the instance scan through the running
// program: a manifest validated and prepared into a workspace, a launch
// planned there, progress lines summarised, the state file read back, and an
// instance folder with the server folder beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/tests/command_call.h"
#include "app/tests/running_program.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using testing::Address;
using testing::call_command;
using testing::CommandReply;
using testing::read_address;
using testing::RunningProgram;
using vrl::testing::TempDir;

// Creates the parent folders first, so a test can name a deeply nested file in one call. An
// existing file is truncated, and binary mode keeps the bytes exactly as given.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A body that is not JSON becomes a null value, so a comparison fails with a readable difference
// where dereferencing the empty parse result would not. Refusals come as plain text and are
// compared with reply.body directly.
json::Json body_of(const CommandReply& reply) {
  auto parsed = json::parse(reply.body);
  return parsed ? *parsed : json::Json();
}

// The job id holds a space and a '#' on purpose: both must turn into '-' in the workspace folder's
// name, so "Rehearsal #1" becomes "Rehearsal--1". The seed is text, since an integer there is
// refused.
constexpr char kManifest[] =
    R"({"schema":"veyra-relief-lab.pregen-job.v1","jobId":"Rehearsal #1","minecraftVersion":"1.21.1",)"
    R"("loader":"neoforge","seed":"42","dimension":"minecraft:overworld","worldName":"World",)"
    R"("steps":[{"id":"s","status":"open","shape":"circle","pattern":"spiral","resourceProfile":"medium"}]})";

TEST(RehearsalProgram, ValidatePreparePlanSummariseAndRead) {
  TempDir home;
  const fs::path temp = home.path() / "tmp";
  fs::create_directories(temp);
  // TMPDIR points into this test's own home, and the folder exists before the program starts. The
  // manifest copies therefore land where they can be counted, with none from another run among
  // them.
  RunningProgram program(home.path(), {}, {"TMPDIR=" + temp.string()});
  const Address address = read_address(program);
  ASSERT_GT(address.port, 0);
  const fs::path manifests = temp / "veyra-relief-lab" / "pregen-manifests";

  const CommandReply valid = call_command(address, "validate_pregen_job_json", {{"manifestJson", kManifest}});
  EXPECT_EQ(valid.status, 200) << valid.body;
  EXPECT_EQ(valid.body, "null");
  // The column in the error is that of the offending value: in {"seed":5} the brace is column 1,
  // the quoted key takes 2 to 7, the colon 8 and the 5 stands at 9.
  const CommandReply invalid = call_command(address, "validate_pregen_job_json", {{"manifestJson", "{\"seed\":5}"}});
  EXPECT_EQ(invalid.status, 422);
  EXPECT_EQ(invalid.body,
            "Invalid pregen manifest JSON: invalid type: integer `5`, expected a string at line 1 column 9");
  // Each call left its own copy, failures too.
  EXPECT_EQ(std::distance(fs::directory_iterator(manifests), fs::directory_iterator()), 2);

  const fs::path root = home.path() / "rehearsal";
  const CommandReply prepared = call_command(address, "prepare_pregen_workspace_from_json",
                                             {{"manifestJson", kManifest}, {"testRoot", root.string()}});
  ASSERT_EQ(prepared.status, 200) << prepared.body;
  // canonical() fails on a path that does not exist, so this has to come after the prepare call
  // that creates the root. The reply holds the resolved path, which differs from the plain one
  // where the temporary folder is reached through a link.
  const fs::path workspace = fs::canonical(root) / "veyra-pregen-workspaces" / "Rehearsal--1";
  const fs::path state = workspace / "veyra-pregen-state.json";
  EXPECT_EQ(body_of(prepared),
            json::Json({{"workspaceRoot", workspace.string()}, {"statePath", state.string()}, {"status", "prepared"}}));

  // Three bytes of text stand in for the server jar. The plan below still succeeds, because it
  // yields only the arguments of a launch and does not need a jar that Java could open.
  write_file(workspace / "neoforge-server.jar", "jar");
  const CommandReply plan = call_command(address, "plan_pregen_headless_launch",
                                         {{"workspaceRoot", workspace.string()},
                                          {"javaBin", "java"},
                                          {"serverJar", (workspace / "neoforge-server.jar").string()},
                                          {"eulaConfirmed", true}});
  ASSERT_EQ(plan.status, 200) << plan.body;
  EXPECT_EQ(body_of(plan)["args"], json::Json({"-jar", (workspace / "neoforge-server.jar").string(), "nogui"}));
  // Neither path leads to a server, yet the answer is about the EULA: consent is checked before
  // the workspace or the jar gets an error of its own.
  const CommandReply no_eula = call_command(
      address, "plan_pregen_headless_launch",
      {{"workspaceRoot", "/none"}, {"javaBin", "java"}, {"serverJar", "/none.jar"}, {"eulaConfirmed", false}});
  EXPECT_EQ(no_eula.body, "Explicit EULA confirmation is required before headless launch planning");

  // The second line lacks the progress marker and must not disturb what the first one gave.
  const CommandReply summary =
      call_command(address, "summarize_pregen_log_lines",
                   {{"lines", {"[VEYRA-PREGEN] running chunks=1/4 eta=1:30 cps=NaN", "[Server thread/INFO]: Done"}}});
  ASSERT_EQ(summary.status, 200) << summary.body;
  // The remaining time is minutes and seconds: 1:30 is 1 * 60 + 30 = 90.
  EXPECT_EQ(body_of(summary)["etaSeconds"], 90);
  // JSON has no NaN, so a rate that is not a number is answered as null.
  EXPECT_EQ(body_of(summary)["chunksPerSecond"], nullptr);
  EXPECT_EQ(call_command(address, "summarize_pregen_log_lines", {{"lines", json::Json::array()}}).body, "null");

  const CommandReply read = call_command(address, "read_pregen_state_json", {{"statePath", state.string()}});
  ASSERT_EQ(read.status, 200) << read.body;
  // Planning has not moved the job on: the state file still says what the prepare call wrote.
  EXPECT_EQ(body_of(read)["status"], "prepared");
  const std::string missing = (home.path() / "none.json").string();
  EXPECT_EQ(call_command(address, "read_pregen_state_json", {{"statePath", missing}}).body,
            "Could not read pregen state " + missing + ": No such file or directory");
}

TEST(RehearsalProgram, InstanceScanAndServerDiscovery) {
  TempDir home;
  RunningProgram program(home.path());
  const Address address = read_address(program);
  ASSERT_GT(address.port, 0);
  const fs::path instance = home.path() / "Packs" / "Alpha";
  // The component list is where the scan finds the loader's version: the net.neoforged entry gives
  // the 21.1.77 expected below.
  write_file(
      instance / "mmc-pack.json",
      R"({"components":[{"uid":"net.minecraft","version":"1.21.1"},{"uid":"net.neoforged","version":"21.1.77"}]})");
  write_file(instance / ".minecraft" / "mods" / "a.jar", "jar");
  write_file(instance / ".minecraft" / "saves" / "World" / "level.dat", "level");

  const CommandReply scan = call_command(address, "inspect_minecraft_instance", {{"instanceRoot", instance.string()}});
  ASSERT_EQ(scan.status, 200) << scan.body;
  EXPECT_EQ(body_of(scan)["neoforgeVersion"], "21.1.77");
  EXPECT_EQ(body_of(scan)["clientInstance"], true);
  // The message ends in the path as it was sent, so an empty one leaves only the trailing space.
  EXPECT_EQ(call_command(address, "inspect_minecraft_instance", {{"instanceRoot", ""}}).body,
            "instance folder does not exist: ");

  // The version is sent with a space on each side. Both the folder name and the reply hold it
  // trimmed.
  const CommandReply found = call_command(address, "inspect_neoforge_server",
                                          {{"instanceRoot", instance.string()}, {"neoforgeVersion", " 21.1.77 "}});
  ASSERT_EQ(found.status, 200) << found.body;
  // The server folder stands beside the instance and not in it: Packs/Alpha leads to
  // Packs/Alpha-pregen-servers, with one folder for each loader version. With nothing installed
  // there, the arguments file is null.
  EXPECT_EQ(body_of(found),
            json::Json({{"serverRoot", (home.path() / "Packs" / "Alpha-pregen-servers" / "neoforge-21.1.77").string()},
                        {"launchArgsFile", nullptr},
                        {"neoforgeVersion", "21.1.77"},
                        {"installed", false}}));
  // Looking for a server only works out its path; it must not create the folder.
  EXPECT_FALSE(fs::exists(home.path() / "Packs" / "Alpha-pregen-servers"));
  // The version is refused before the relative root gets any answer.
  EXPECT_EQ(
      call_command(address, "inspect_neoforge_server", {{"instanceRoot", "relative"}, {"neoforgeVersion", "1+2"}}).body,
      "unsupported NeoForge version: 1+2");
}

}  // namespace
}  // namespace vrl::app
