/*
 * Runs workspace preparation against real temporary folders and checks what ends up on disk. The
 * first two tests cover the pure text rules, folder names and live-looking paths, as tables of
 * cases. The others write a manifest with the two helpers, call prepare_disposable_workspace and
 * then compare the returned record, the files or the refusal message. Refusal cases also check
 * that the disk was left as it was, since a correct message alone would not show that.
 */
#include "pregen/documents/disposable_workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/live_instance.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

// A manifest that passes the reader, varying only in job id and step count. The steps get distinct
// ids s0, s1 and so on, and their number is what the state file later reports as totalSteps.
std::string manifest_text(const std::string& job_id, int steps = 1) {
  json::Json document = {{"schema", "veyra-relief-lab.pregen-job.v1"},
                         {"jobId", job_id},
                         {"minecraftVersion", "1.21.1"},
                         {"loader", "neoforge"},
                         {"seed", "42"},
                         {"dimension", "minecraft:overworld"},
                         {"worldName", "World"},
                         {"steps", json::Json::array()}};
  for (int i = 0; i < steps; ++i) {
    document["steps"].push_back({{"id", "s" + std::to_string(i)},
                                 {"status", "open"},
                                 {"shape", "circle"},
                                 {"pattern", "spiral"},
                                 {"resourceProfile", "lowest"}});
  }
  return json::dump_pretty(document);
}

// The name is fixed, so a second call in the same folder replaces the first manifest. A test that
// needs two at once has to write the other under its own name.
fs::path write_manifest(const fs::path& folder, const std::string& text) {
  const fs::path path = folder / "manifest.json";
  testing::write_file(path, text);
  return path;
}

// A space and a "#" each become "-", so "My Job #1" gives "My-Job--1". Dots stay within a name
// ("a..b") or beside a letter ("-.a.-" gives ".a."). Ids made up of just dots and dashes, or of
// non-ASCII letters, fall back to "pregen-job", so no id here yields an empty, "." or ".." folder
// name.
TEST(DisposableWorkspace, FolderNameFromJobId) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Job #1", "My-Job--1"}, {"../x", "x"},
      {"...", "pregen-job"},      {"_", "_"},
      {"-.a.-", ".a."},           {"\u00e9\u00e8", "pregen-job"},
      {"-..-", "pregen-job"},     {"-.-", "pregen-job"},
      {"job-1", "job-1"},         {"a..b", "a..b"},
  };
  for (const auto& [job_id, name] : cases) EXPECT_EQ(workspace_folder_name(job_id), name) << job_id;
}

// The cases fix how loosely each word matches. "curseforge" counts inside a longer name and in
// either case, while "instances" must be a whole component: "instance" and "instances-not" pass as
// harmless. "saves" counts directly below "minecraft" but not by itself, and "minecraft/worlds"
// does not count.
TEST(DisposableWorkspace, LiveInstanceTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/home/u/Games/CurseForge/sandbox", true},
      {"/home/u/mycurseforgestuff/x", true},
      {"/home/u/.local/share/PrismLauncher/x", true},
      {"/home/u/Instances/pack", true},
      {"/home/u/.minecraft", true},
      {"/home/u/minecraft/saves/w", true},
      {"relative/Minecraft/Saves", true},
      {"/home/u/minecraft/worlds", false},
      {"/home/u/saves", false},
      {"/home/u/instance/x", false},
      {"/tmp/t/../instances-not/x", false},
      {"", false},
      {"/", false},
  };
  for (const auto& [path, live] : cases) EXPECT_EQ(looks_like_live_instance(path), live) << path;
}

// The root is given through a link and its last folder does not exist yet, so this also covers
// resolving a path that is only partly there.
TEST(DisposableWorkspace, PreparesTheLayoutUnderTheResolvedRoot) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "via-link");
  const fs::path manifest = write_manifest(dir.path(), manifest_text("My Job #1", 3));
  auto prepared = prepare_disposable_workspace(manifest, dir.path() / "via-link" / "root");
  ASSERT_TRUE(prepared) << prepared.error();
  // canonical is applied to the temporary folder too, because that may itself be reached through a
  // link, and the record holds resolved paths.
  const fs::path real_root = fs::canonical(dir.path()) / "real" / "root";
  const fs::path workspace = real_root / "veyra-pregen-workspaces" / "My-Job--1";
  // Comparing the whole record means that an added, missing or renamed field fails the test, not
  // just a wrong value.
  EXPECT_EQ(contract::record_json(*prepared),
            json::Json({{"workspaceRoot", workspace.string()},
                        {"statePath", (workspace / "veyra-pregen-state.json").string()},
                        {"status", "prepared"}}));
  EXPECT_EQ(read_file(workspace / ".veyra-pregen-disposable-workspace"),
            "VEYRA Relief Lab disposable fake pregen workspace\n");
  // The job file must equal the manifest byte for byte; a parsed and rewritten copy with other
  // spacing would fail.
  EXPECT_EQ(read_file(workspace / "veyra-pregen-job.json"), read_file(manifest));
  for (const char* folder : {"config", "logs", "world"}) {
    EXPECT_TRUE(fs::is_directory(workspace / folder)) << folder;
    EXPECT_TRUE(fs::is_empty(workspace / folder)) << folder;
  }
  EXPECT_EQ(read_file(workspace / "veyra-worldgen-tuning.placeholder.txt"),
            "No tuning datapack has been exported into this disposable workspace yet.\n");

  // Sorted keys, two-space indent, no line feed at the end.
  const std::string metadata_text = read_file(workspace / "veyra-pregen-workspace.json");
  // The opening key shows the sorted order and the indent at once, which comparing parsed JSON
  // could not.
  EXPECT_TRUE(metadata_text.starts_with("{\n  \"containsCopiedPackProfile\": false,\n")) << metadata_text;
  EXPECT_TRUE(metadata_text.ends_with("}")) << metadata_text;
  const json::Json metadata = json::parse(metadata_text).value();
  EXPECT_EQ(metadata["jobId"], "My Job #1");
  EXPECT_EQ(metadata["disposableWorkspace"], true);
  EXPECT_EQ(metadata["wroteLiveInstance"], false);
  EXPECT_EQ(metadata["paths"]["config"], "config/");
  const json::Json pack = json::parse(read_file(workspace / "veyra-pack-profile.json")).value();
  EXPECT_EQ(pack["schema"], "veyra-relief-lab.pack-profile.placeholder.v1");
  EXPECT_EQ(pack["worldName"], "World");

  const json::Json state = json::parse(read_file(workspace / "veyra-pregen-state.json")).value();
  EXPECT_EQ(state["status"], "prepared");
  EXPECT_EQ(state["workspaceRoot"], workspace.string());
  EXPECT_EQ(state["progress"], json::Json({{"completedSteps", 0}, {"percent", 0}, {"totalSteps", 3}}));
  EXPECT_EQ(state["safety"]["disposableWorkspaceOnly"], true);
  EXPECT_EQ(state["safety"]["cleanShutdown"], false);
}

// Prepares one folder twice. Between the runs a foreign log is added and the state file is
// overwritten, so the second run has to tell its own files from others.
TEST(DisposableWorkspace, ReuseRewritesItsFilesAndKeepsOthers) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  auto first = prepare_disposable_workspace(write_manifest(dir.path(), manifest_text("job")), root);
  ASSERT_TRUE(first) << first.error();
  const fs::path workspace = first->workspace_root;
  const auto first_created =
      json::parse(read_file(workspace / "veyra-pregen-workspace.json")).value()["createdAtEpochMs"];
  testing::write_file(workspace / "logs" / "mine.log", "kept");
  // "{}" has no jobId, so finding "job." there afterwards proves that the state was written anew
  // and not merely left in place.
  testing::write_file(workspace / "veyra-pregen-state.json", "{}");
  // Another job id that maps to the same folder shares it.
  auto second = prepare_disposable_workspace(write_manifest(dir.path(), manifest_text("job.")), root);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->workspace_root, workspace);
  EXPECT_EQ(second->state_path, first->state_path);
  EXPECT_EQ(read_file(workspace / "logs" / "mine.log"), "kept");
  const json::Json state = json::parse(read_file(workspace / "veyra-pregen-state.json")).value();
  EXPECT_EQ(state["jobId"], "job.");
  const auto second_created =
      json::parse(read_file(workspace / "veyra-pregen-workspace.json")).value()["createdAtEpochMs"];
  // Not strictly greater: both runs can fall in the same millisecond.
  EXPECT_GE(second_created.get<std::uint64_t>(), first_created.get<std::uint64_t>());
}

// Each case breaks one condition and leaves the others in order, so the message shows which check
// refused. The valid manifest is shared by all but the first, which is why the bad one goes to
// bad.json.
TEST(DisposableWorkspace, Refusals) {
  TempDir dir;
  const fs::path good = write_manifest(dir.path(), manifest_text("job"));

  // A bad manifest creates nothing under the test root.
  const fs::path bad = dir.path() / "bad.json";
  testing::write_file(bad, "{}");
  auto invalid = prepare_disposable_workspace(bad, dir.path() / "fresh");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid pregen manifest JSON: missing field `schema` at line 1 column 2");
  EXPECT_FALSE(fs::exists(dir.path() / "fresh"));

  // A live-looking root as given: refused before anything is created.
  const fs::path live = dir.path() / "Instances" / "sandbox";
  auto refused = prepare_disposable_workspace(good, live);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Refusing live instance-like test root. Choose a disposable repo-local or explicit test folder: " +
                live.string());
  EXPECT_FALSE(fs::exists(dir.path() / "Instances"));

  // A link into an instances folder passes as given and is refused once resolved.
  fs::create_directories(dir.path() / "instances" / "sandbox");
  fs::create_directory_symlink(dir.path() / "instances" / "sandbox", dir.path() / "box");
  // The path "box" has nothing live-looking in it, so only the check after resolving can catch it.
  // The message must name the link's target, not the link.
  auto resolved = prepare_disposable_workspace(good, dir.path() / "box");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(),
            "Refusing live instance-like resolved test root. Choose a disposable repo-local or explicit test folder: " +
                (fs::canonical(dir.path()) / "instances" / "sandbox").string());
  EXPECT_TRUE(fs::is_empty(dir.path() / "instances" / "sandbox"));

  // An unmarked folder at the workspace's place is never touched.
  const fs::path root = dir.path() / "root";
  // The folder has the name that job id "job" maps to, but no marker file, so its contents could
  // be anyone's.
  fs::create_directories(root / "veyra-pregen-workspaces" / "job");
  testing::write_file(root / "veyra-pregen-workspaces" / "job" / "theirs.txt", "x");
  auto unmarked = prepare_disposable_workspace(good, root);
  ASSERT_FALSE(unmarked);
  EXPECT_EQ(unmarked.error(), "Refusing to reuse unmarked workspace; path safety cannot be proven: " +
                                  (fs::canonical(root) / "veyra-pregen-workspaces" / "job").string());
  EXPECT_EQ(fs::directory_iterator(root / "veyra-pregen-workspaces" / "job")->path().filename(), "theirs.txt");
}

// "-..-" once named the test root itself; it is an ordinary workspace now.
TEST(DisposableWorkspace, DotDotJobIdStaysInsideTheWorkspacesFolder) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  auto prepared = prepare_disposable_workspace(write_manifest(dir.path(), manifest_text("-..-")), root);
  ASSERT_TRUE(prepared) << prepared.error();
  // The id has no usable characters, so the fallback name is expected, one level below the
  // workspaces folder.
  EXPECT_EQ(prepared->workspace_root, fs::canonical(root) / "veyra-pregen-workspaces" / "pregen-job");
  // The marker is written into the workspace folder, so one found directly in the root would mean
  // that the root had been taken as the workspace.
  EXPECT_FALSE(fs::exists(root / ".veyra-pregen-disposable-workspace"));
}

}  // namespace
}  // namespace vrl::pregen
