/*
 * Checks the planning of a server launch from a stored profile, without starting any process. A
 * fixture lays out a world that passes each check; the table then spoils one thing at a time,
 * saves the profile and compares the refusal, or expects a plan. Further tests pin the exact
 * command line, first through the whole planner and then through build_server_launch_args alone,
 * which gets its target, heap and world path directly.
 */
#include "pregen/runner/managed_launch_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/runner/managed_launch_target.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;
using testing::write_file;
using vrl::testing::read_file;

// Relative to the server root: the profile stores it in this form, while the command line must
// carry the full path.
const char kArgsFile[] = "libraries/net/neoforged/neoforge/21.1.1/unix_args.txt";

// A world ready to launch: job staged, EULA accepted, a Java runtime, the
// launch-argument file and a server jar in place.
struct LaunchableWorld : ManagedWorldFixture {
  // Initialised from dir, which belongs to the base class and is therefore already constructed.
  fs::path java = dir.path() / "jdk" / "bin" / "java";
  LaunchableWorld() {
    // The planner only needs the file to exist; no test here runs it.
    write_file(java, "#!/bin/sh\n");
    write_file(job_file(), "{}");
    write_file(server / "eula.txt", "eula=true\n");
    write_file(server / kArgsFile, "-cp x Main\n");
    write_file(server / "server.jar", "jar");
    profile["runtime"]["javaExecutable"] = java.string();
    profile["runtime"]["launchArgsFile"] = kArgsFile;
    profile["runtime"]["maxHeapMiB"] = 4096;
    // Comes last so that the runtime settings above are part of the saved profile.
    save();
  }
  // Gives a reference into the profile, so edits change it in memory; a test must call save()
  // before planning for them to count.
  json::Json& runtime() { return profile["runtime"]; }
};

TEST(ManagedLaunchPlan, ChecksInOrder) {
  struct Case {
    const char* what;
    // Runs on a fresh, valid world, before the profile is saved again.
    std::function<void(LaunchableWorld&)> change;
    std::string message;  // empty: the launch is planned
  };
  // Each refusal comes from a single change, so the message tells which check fired. For the heap,
  // anything but a non-negative whole number counts as missing: 4096.0, the text "4096" and -4096
  // never reach the range check. Both ends of the range are allowed, so 512 and 1048576 pass while
  // 511 and 1048577 are refused.
  const std::vector<Case> cases = {
      {"nothing changed", [](LaunchableWorld&) {}, ""},
      {"no staged job", [](LaunchableWorld& w) { fs::remove(w.job_file()); }, "no staged VEYRA pregen job"},
      {"job is a folder",
       [](LaunchableWorld& w) {
         // The file must go first, since a folder cannot be created under a name that a file still
         // holds.
         fs::remove(w.job_file());
         fs::create_directory(w.job_file());
       },
       "no staged VEYRA pregen job"},
      {"no eula.txt", [](LaunchableWorld& w) { fs::remove(w.server / "eula.txt"); }, "server eula.txt is missing"},
      {"eula.txt not UTF-8", [](LaunchableWorld& w) { write_file(w.server / "eula.txt", "eula=true\n\xFF\n"); },
       "server eula.txt is missing"},
      {"accepted in capitals, indented",
       [](LaunchableWorld& w) { write_file(w.server / "eula.txt", "   EULA=TRUE  \n"); }, ""},
      {"eula set to false", [](LaunchableWorld& w) { write_file(w.server / "eula.txt", "eula=false\n"); },
       "server EULA is not accepted"},
      {"no runtime", [](LaunchableWorld& w) { w.profile.erase("runtime"); }, "managed runtime missing"},
      {"no Java", [](LaunchableWorld& w) { w.runtime().erase("javaExecutable"); }, "managed javaExecutable missing"},
      {"blank Java", [](LaunchableWorld& w) { w.runtime()["javaExecutable"] = "  "; },
       "managed javaExecutable missing"},
      {"relative Java", [](LaunchableWorld& w) { w.runtime()["javaExecutable"] = "jdk/bin/java"; },
       "managed Java executable must be an existing absolute file"},
      {"Java is a folder", [](LaunchableWorld& w) { w.runtime()["javaExecutable"] = w.dir.path().string(); },
       "managed Java executable must be an existing absolute file"},
      {"argument file missing though the jar exists",
       [](LaunchableWorld& w) {
         // A named argument file that is missing is an error. The planner must not fall back to
         // the jar, which does exist here, and start the server in another way than the profile
         // says.
         w.runtime()["launchArgsFile"] = "libraries/none/unix_args.txt";
         w.runtime()["serverJar"] = "server.jar";
       },
       "managed server launch argument file is missing: libraries/none/unix_args.txt"},
      {"argument file escapes", [](LaunchableWorld& w) { w.runtime()["launchArgsFile"] = "../unix_args.txt"; },
       "managed runtime path escaped server root"},
      {"argument file links outside",
       [](LaunchableWorld& w) {
         write_file(w.dir.path() / "outside" / "unix_args.txt", "-cp x Main\n");
         // The path text stays inside the server root and only the link's target lies outside, so
         // comparing the text alone would let it through; links have to be resolved first.
         fs::create_symlink(w.dir.path() / "outside" / "unix_args.txt", w.server / "libraries/link_args.txt");
         w.runtime()["launchArgsFile"] = "libraries/link_args.txt";
       },
       "managed runtime path escaped server root"},
      {"jar in a linked folder outside",
       [](LaunchableWorld& w) {
         write_file(w.dir.path() / "outside" / "server.jar", "jar");
         // The same escape one level higher: the jar itself is an ordinary file, but the folder on
         // the way to it is a link.
         fs::create_directory_symlink(w.dir.path() / "outside", w.server / "shared");
         // The argument file takes precedence, so it must be removed for the jar path to be
         // examined at all.
         w.runtime().erase("launchArgsFile");
         w.runtime()["serverJar"] = "shared/server.jar";
       },
       "managed runtime path escaped server root"},
      {"argument file linked inside",
       [](LaunchableWorld& w) {
         // Links as such are not refused: this one resolves to a file within the server root, so
         // the launch is planned.
         fs::create_symlink(w.server / kArgsFile, w.server / "libraries/link_args.txt");
         w.runtime()["launchArgsFile"] = "libraries/link_args.txt";
       },
       ""},
      {"blank argument file, no jar", [](LaunchableWorld& w) { w.runtime()["launchArgsFile"] = " "; },
       "managed serverJar missing"},
      {"blank argument file, jar",
       [](LaunchableWorld& w) {
         // A blank value counts as not set, which is when the jar is used. The case before has the
         // same blank setting but no jar, and so reports the missing serverJar.
         w.runtime()["launchArgsFile"] = "";
         w.runtime()["serverJar"] = "server.jar";
       },
       ""},
      {"jar missing",
       [](LaunchableWorld& w) {
         w.runtime().erase("launchArgsFile");
         w.runtime()["serverJar"] = "none.jar";
       },
       "managed server JAR is missing"},
      {"no heap", [](LaunchableWorld& w) { w.runtime().erase("maxHeapMiB"); }, "managed maxHeapMiB missing"},
      {"heap 4096.0", [](LaunchableWorld& w) { w.runtime()["maxHeapMiB"] = 4096.0; }, "managed maxHeapMiB missing"},
      {"heap as text", [](LaunchableWorld& w) { w.runtime()["maxHeapMiB"] = "4096"; }, "managed maxHeapMiB missing"},
      {"heap negative", [](LaunchableWorld& w) { w.runtime()["maxHeapMiB"] = -4096; }, "managed maxHeapMiB missing"},
      {"heap 511", [](LaunchableWorld& w) { w.runtime()["maxHeapMiB"] = 511; },
       "managed maxHeapMiB is outside 512..1048576"},
      {"heap 512", [](LaunchableWorld& w) { w.runtime()["maxHeapMiB"] = 512; }, ""},
      {"heap 1048576", [](LaunchableWorld& w) { w.runtime()["maxHeapMiB"] = 1048576; }, ""},
      {"heap 1048577", [](LaunchableWorld& w) { w.runtime()["maxHeapMiB"] = 1048577; },
       "managed maxHeapMiB is outside 512..1048576"},
      {"level.dat changed", [](LaunchableWorld& w) { write_file(w.world / "level.dat", "other"); },
       "managed world fingerprint changed: expected " + digest::sha256_hex("level data") + ", actual " +
           digest::sha256_hex("other")},
      {"jar checksum", [](LaunchableWorld& w) { w.runtime()["runtimeArtifactSha256"] = std::string(64, '0'); },
       "managed runtime artifact checksum mismatch"},
  };
  for (const Case& c : cases) {
    LaunchableWorld world;
    c.change(world);
    // Saved after the change, because the planner is given only the app and the profile id and has
    // to see the edited profile.
    world.save();
    auto plan = plan_managed_launch(world.app, "p1");
    if (c.message.empty()) {
      EXPECT_TRUE(plan) << c.what << ": " << (plan ? "" : plan.error());
      // The pregen settings are written only for a launch that passed.
      EXPECT_NE(read_file(world.server / "server.properties").find("server-ip=127.0.0.1\n"), std::string::npos)
          << c.what;
    } else {
      // An unexpected success shows up as "planned" in the failure text, so error() is read only
      // when there is one.
      EXPECT_EQ(plan ? "planned" : plan.error(), c.message) << c.what;
      // A refused launch must leave the server folder as it was, so the settings may be written
      // only after the last check, the artifact checksum included.
      EXPECT_FALSE(fs::exists(world.server / "server.properties")) << c.what;
    }
  }
}

TEST(ManagedLaunchPlan, CommandLine) {
  LaunchableWorld world;
  // Both ways to launch are now set, so the expected list shows which one is taken.
  world.runtime()["serverJar"] = "server.jar";
  world.save();
  auto plan = plan_managed_launch(world.app, "p1");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->server_root, world.server);
  // The argument file wins over the jar, which is never looked at.
  const std::vector<std::string> expected = {world.java.string(),
                                             "-Xmx4096M",
                                             "@" + (world.server / kArgsFile).string(),
                                             "nogui",
                                             "--universe",
                                             world.server.string(),
                                             "--world",
                                             "world"};
  // The order matters to Java: the heap option must precede the argument file, because that file
  // names the main class and whatever follows the class is passed to the server. The world path is
  // split into its parent for --universe and its folder name for --world.
  EXPECT_EQ(plan->argv, expected);
}

// These paths need not exist, since the list is built from the path text alone.
TEST(ManagedLaunchTarget, ArgumentLists) {
  const ManagedLaunchTarget jar{ManagedLaunchTarget::Kind::server_jar, "/srv/server.jar"};
  const ManagedLaunchTarget args_file{ManagedLaunchTarget::Kind::argument_file, "/srv/unix_args.txt"};
  struct Case {
    ManagedLaunchTarget target;
    // In MiB, written into the -Xmx option with the suffix M.
    std::uint64_t heap;
    fs::path world;
    std::vector<std::string> args;  // empty: the message below
    std::string message;
  };
  // The world path must split into a parent and a usable name. A trailing slash is ignored, so
  // "/srv/world/" gives "/srv" and "world". The root folder has no parent, and neither ".." nor a
  // name that is not valid UTF-8 can serve as a folder name. The space in "My World" needs no
  // quoting, as each argument is its own list element.
  const std::vector<Case> cases = {
      {jar,
       512,
       "/saves/My World",
       {"-Xmx512M", "-jar", "/srv/server.jar", "nogui", "--universe", "/saves", "--world", "My World"},
       ""},
      {args_file,
       4096,
       "/srv/world/",
       {"-Xmx4096M", "@/srv/unix_args.txt", "nogui", "--universe", "/srv", "--world", "world"},
       ""},
      {jar, 1024, "/", {}, "managed world root has no parent directory"},
      {jar, 1024, "/srv/..", {}, "managed world root has no folder name"},
      {jar, 1024, "/srv/\xFF", {}, "managed world root has no folder name"},
  };
  for (const Case& c : cases) {
    auto args = build_server_launch_args(c.target, c.heap, c.world);
    // An empty expected list marks a refusal; a successful build always has arguments.
    if (c.args.empty()) {
      EXPECT_EQ(args ? "built" : args.error(), c.message) << c.world;
    } else {
      ASSERT_TRUE(args) << c.world << ": " << args.error();
      EXPECT_EQ(*args, c.args) << c.world;
    }
  }
}

}  // namespace
}  // namespace vrl::pregen
