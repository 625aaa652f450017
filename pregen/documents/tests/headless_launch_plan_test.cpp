/*
 * Checks plan_headless_launch against workspaces that prepare_disposable_workspace really builds
 * in a temporary folder, so the metadata and marker files it meets are those the preparation
 * writes. prepare() writes a manifest, runs the preparation and drops a jar in; a test then calls
 * the planner and compares the plan itself or, through outcome(), the exact error text. The table
 * test shares one workspace between its cases and rewrites the metadata file before each. The
 * marker check comes after the table because it spoils the marker for good.
 */
#include "pregen/documents/headless_launch_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contract/command_types_json.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/disposable_workspace.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::TempDir;

// A workspace prepared for `job_id` under dir/root, with a jar in it.
fs::path prepare(const fs::path& dir, const std::string& job_id) {
  // In the steps value the outer braces make the array, the next pair the one step object, and the
  // inner pairs its members; dropping a level changes the JSON that is built.
  const json::Json manifest = {
      {"schema", "veyra-relief-lab.pregen-job.v1"},
      {"jobId", job_id},
      {"minecraftVersion", "1.21.1"},
      {"loader", "neoforge"},
      {"seed", "1"},
      {"dimension", "minecraft:overworld"},
      {"worldName", "W"},
      {"steps",
       {{{"id", "s"}, {"status", "open"}, {"shape", "circle"}, {"pattern", "loop"}, {"resourceProfile", "medium"}}}}};
  testing::write_file(dir / "m.json", json::dump_compact(manifest));
  auto prepared = prepare_disposable_workspace(dir / "m.json", dir / "root");
  // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
  // returns void.
  EXPECT_TRUE(prepared) << prepared.error();
  // The three bytes are enough: the planner accepts this file, so it judges a jar by place, kind
  // and name and not by its contents.
  testing::write_file(fs::path(prepared->workspace_root) / "server.jar", "jar");
  return prepared->workspace_root;
}

// Folds success and failure into one string, so a single column of the table can state either.
std::string outcome(const Result<HeadlessLaunchPlan>& plan) { return plan ? std::string("plans") : plan.error(); }

TEST(HeadlessLaunchPlan, PlansAResolvedCommandLineAndStartsNothing) {
  TempDir dir;
  const fs::path workspace = prepare(dir.path(), "job");
  fs::create_directory_symlink(workspace, dir.path() / "ws-link");
  // Workspace and jar are both named through the link, yet the expected workingDir and jar
  // argument carry the link's target. The planner must therefore resolve both paths before it
  // builds the command line, while the command keeps its spelling, Java.exe.
  auto plan = plan_headless_launch(dir.path() / "ws-link", "Java.exe", dir.path() / "ws-link" / "server.jar", true);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(contract::record_json(*plan), json::Json({{"workingDir", workspace.string()},
                                                      {"command", "Java.exe"},
                                                      {"args", {"-jar", (workspace / "server.jar").string(), "nogui"}},
                                                      {"launchesExternalProcess", false},
                                                      {"mutatesEula", false},
                                                      {"reviewRequiredBeforeSpawn", true}}));
  // The EULA was confirmed in the call, but that only permits planning; it must not make the
  // planner write the acceptance file.
  EXPECT_FALSE(fs::exists(workspace / "eula.txt"));
}

TEST(HeadlessLaunchPlan, ChecksInTheirOrder) {
  TempDir dir;
  const fs::path workspace = prepare(dir.path(), "job");
  const fs::path jar = workspace / "server.jar";
  const std::string shown = workspace.string();
  fs::create_directories(dir.path() / "outside");
  testing::write_file(dir.path() / "outside" / "neoforge-server.jar", "jar");
  // The link lies inside the workspace and its target outside. The expected message shows the
  // target's path, so containment is judged after the link is resolved.
  fs::create_symlink(dir.path() / "outside" / "neoforge-server.jar", workspace / "neoforge-link.jar");
  // A folder can be resolved like a file, so this name gets past the resolving step and must be
  // stopped by the check for a real file.
  fs::create_directories(workspace / "folder.jar");
  for (const char* name :
       {"Server.JAR", "neoforge-21.1.77-universal.jar", "forge-server.jar", "neoforge.zip", "minecraft_server.jar"}) {
    testing::write_file(workspace / name, "jar");
  }
  // Reads the metadata from disk at the moment it is called. The calls in the table run while the
  // table is built, before the loop overwrites the file, so each edit starts from what the
  // preparation wrote.
  auto metadata_with = [&](const std::function<void(json::Json&)>& edit) {
    json::Json metadata = json::parse(vrl::testing::read_file(workspace / "veyra-pregen-workspace.json")).value();
    edit(metadata);
    return json::dump_compact(metadata);
  };
  struct Case {
    std::string what;
    fs::path root;
    std::string java;
    fs::path jar;
    bool eula;
    // The whole error text, "plans" for success, or empty where only the fixed start of the JSON
    // error is compared.
    std::string expected;
    std::string metadata = {};  // replaces the metadata when given
  };
  // Cases aimed at one check give good values elsewhere, except the first, where everything is
  // wrong and the EULA message must still win. A slash after the command is tolerated ("java/"
  // plans), one before it is not ("./java", "bin/java"); ".." gets as far as the allowlist and
  // fails there. The two flags differ in strictness: disposableWorkspace must be the boolean true,
  // so a missing key or the text "true" is refused, while wroteLiveInstance stops the plan as a
  // boolean true and the text "true" passes.
  const std::vector<Case> cases = {
      {"EULA first, even with nothing there", "/nowhere", "x", "/nowhere.jar", false,
       "Explicit EULA confirmation is required before headless launch planning"},
      {"missing workspace", dir.path() / "none", "java", jar, true,
       "Could not resolve disposable workspace " + (dir.path() / "none").string() + ": No such file or directory"},
      {"missing jar", workspace, "java", workspace / "none.jar", true,
       "Could not resolve NeoForge server jar " + (workspace / "none.jar").string() + ": No such file or directory"},
      {"jar outside", workspace, "java", dir.path() / "outside" / "neoforge-server.jar", true,
       "Refusing server jar outside disposable workspace: " +
           (dir.path() / "outside" / "neoforge-server.jar").string()},
      {"symlinked jar pointing out", workspace, "java", workspace / "neoforge-link.jar", true,
       "Refusing server jar outside disposable workspace: " +
           (dir.path() / "outside" / "neoforge-server.jar").string()},
      {"jar names a folder", workspace, "java", workspace / "folder.jar", true,
       "NeoForge server jar does not exist: " + (workspace / "folder.jar").string()},
      {"Server.JAR", workspace, "java", workspace / "Server.JAR", true, "plans"},
      {"universal jar", workspace, "java", workspace / "neoforge-21.1.77-universal.jar", true, "plans"},
      {"forge-server.jar", workspace, "java", workspace / "forge-server.jar", true,
       "Server jar is not allowlisted for headless pregen: " + (workspace / "forge-server.jar").string()},
      {"neoforge.zip", workspace, "java", workspace / "neoforge.zip", true,
       "Server jar is not allowlisted for headless pregen: " + (workspace / "neoforge.zip").string()},
      {"minecraft_server.jar", workspace, "java", workspace / "minecraft_server.jar", true,
       "Server jar is not allowlisted for headless pregen: " + (workspace / "minecraft_server.jar").string()},
      {"JAVA", workspace, "JAVA", jar, true, "plans"},
      {"java/", workspace, "java/", jar, true, "plans"},
      {"javaw.exe", workspace, "javaw.exe", jar, true, "Java command is not allowlisted: javaw.exe"},
      {"java.cmd", workspace, "java.cmd", jar, true, "Java command is not allowlisted: java.cmd"},
      {"..", workspace, "..", jar, true, "Java command is not allowlisted: .."},
      {"absolute java", workspace, "/usr/bin/java", jar, true,
       "Use an allowlisted Java command name, not an arbitrary path: /usr/bin/java"},
      {"./java", workspace, "./java", jar, true, "Use an allowlisted Java command name, not an arbitrary path: ./java"},
      {"bin/java", workspace, "bin/java", jar, true,
       "Use an allowlisted Java command name, not an arbitrary path: bin/java"},
      {"empty java", workspace, "", jar, true, "Use an allowlisted Java command name, not an arbitrary path: "},
      {"metadata not JSON", workspace, "java", jar, true, "", "\xEF\xBB\xBF{}"},
      {"metadata schema", workspace, "java", jar, true, "Unsupported disposable workspace metadata schema",
       metadata_with([](json::Json& m) { m["schema"] = "other"; })},
      {"metadata not an object", workspace, "java", jar, true, "Unsupported disposable workspace metadata schema",
       "[]"},
      {"not marked disposable", workspace, "java", jar, true, "Workspace metadata does not mark this as disposable",
       metadata_with([](json::Json& m) { m.erase("disposableWorkspace"); })},
      {"disposable as text", workspace, "java", jar, true, "Workspace metadata does not mark this as disposable",
       metadata_with([](json::Json& m) { m["disposableWorkspace"] = "true"; })},
      {"wrote live instance", workspace, "java", jar, true,
       "Workspace metadata indicates live instance writes; refusing launch plan",
       metadata_with([](json::Json& m) { m["wroteLiveInstance"] = true; })},
      {"wrote live instance as text passes", workspace, "java", jar, true, "plans",
       metadata_with([](json::Json& m) { m["wroteLiveInstance"] = "true"; })},
  };
  const std::string original = vrl::testing::read_file(workspace / "veyra-pregen-workspace.json");
  for (const auto& c : cases) {
    // Written for every case, including those without metadata of their own, so a broken file from
    // one case cannot reach the next.
    testing::write_file(workspace / "veyra-pregen-workspace.json", c.metadata.empty() ? original : c.metadata);
    const std::string got = outcome(plan_headless_launch(c.root, c.java, c.jar, c.eula));
    if (c.expected.empty()) {
      EXPECT_TRUE(got.starts_with("Invalid disposable workspace metadata JSON: ")) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
  // The last case left edited metadata behind; with the original back, the marker is the one thing
  // wrong below.
  testing::write_file(workspace / "veyra-pregen-workspace.json", original);

  fs::remove(workspace / ".veyra-pregen-disposable-workspace");
  // A folder under the marker's name still counts as unmarked, so existence alone does not satisfy
  // the check.
  fs::create_directory(workspace / ".veyra-pregen-disposable-workspace");
  EXPECT_EQ(outcome(plan_headless_launch(workspace, "java", jar, true)),
            "Refusing unmarked disposable pregen workspace: " + shown);
}

// Preparing for the job id "instances" succeeds; planning there does not.
TEST(HeadlessLaunchPlan, InstancesWorkspaceIsRefused) {
  TempDir dir;
  const fs::path workspace = prepare(dir.path(), "instances");
  // The job id becomes the folder's name, which is what makes this path look like a live instance.
  // Jar, command and EULA flag are all acceptable, so the refusal below can only come from the
  // path.
  EXPECT_EQ(workspace.filename(), "instances");
  EXPECT_EQ(outcome(plan_headless_launch(workspace, "java", workspace / "server.jar", true)),
            "Refusing live instance-like workspace path: " + workspace.string());
}

}  // namespace
}  // namespace vrl::pregen
