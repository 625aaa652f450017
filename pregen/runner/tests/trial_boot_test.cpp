// Trial boots of the Java fake server, and the scan for refused jars.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/runner/crash_report.h"
#include "pregen/runner/rejected_mods.h"
#include "pregen/runner/tests/fake_server_fixture.h"
#include "pregen/runner/trial_boot.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeServerFolder;
using testing::write_text;
using Names = std::vector<std::string>;

// The rows fix these rules: the jar extension matches in either case, unrelated lines may stand
// between the mod line and the rejection, a Windows path is cut at its last backslash, and "Mod
// File:" with a capital F is not a mod line. The row with carriage returns has a.jar refused twice
// and b.jar once, and yields a.jar, b.jar: a repeated name is listed once, in the order first
// seen.
TEST(RejectedMods, FoundInTheScanText) {
  struct Case {
    std::string text;
    Names rejected;
  } cases[] = {
      {"Mod file: /srv/mods/Foo.JAR\nsomething\n  Attempted ... for invalid dist DEDICATED_SERVER\n", {"Foo.JAR"}},
      {"Mod file: C:\\srv\\mods\\a.jar\ninvalid dist DEDICATED_SERVER\ninvalid dist DEDICATED_SERVER\n", {"a.jar"}},
      {"invalid dist DEDICATED_SERVER\n", {}},
      // A line that names no jar clears the pending one.
      {"Mod file: /srv/mods/a.jar\nMod file: /srv/mods/notes.txt\ninvalid dist DEDICATED_SERVER\n", {}},
      {"Mod File: /srv/mods/a.jar\ninvalid dist DEDICATED_SERVER\n", {}},
      {"Mod file: a.jar\r\ninvalid dist DEDICATED_SERVER\r\nMod file: b.jar\ninvalid dist DEDICATED_SERVER\n"
       "Mod file: a.jar\ninvalid dist DEDICATED_SERVER",
       {"a.jar", "b.jar"}},
      {"Mod file: /srv/mods/x.jar invalid dist DEDICATED_SERVER\n", {}},  // a mod line is never a rejection
  };
  for (const auto& c : cases) EXPECT_EQ(find_dist_rejected_mods(c.text), c.rejected) << c.text;
}

// The names are handled in the order given: a.jar and b.jar are moved before bad..name.jar fails
// the call, and c.jar behind it stays in mods. The moves already made are not undone.
TEST(RejectedMods, DisablingMovesWhatIsThereAndStopsAtAnUnsafeName) {
  vrl::testing::TempDir dir;
  const fs::path server = dir.path();
  write_text(server / "mods/a.jar", "a new");
  // A jar of the same name that is already parked is replaced; the two contents tell which one is
  // left.
  write_text(server / "mods/disabled/a.jar", "a parked");
  write_text(server / "mods/b.jar", "b");
  write_text(server / "mods/c.jar", "c");
  auto moved = disable_client_mods(server, {"a.jar", "absent.jar", "b.jar", "bad..name.jar", "c.jar"});
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "unsafe mod file name: bad..name.jar");
  EXPECT_EQ(vrl::testing::read_file(server / "mods/disabled/a.jar"), "a new");
  EXPECT_TRUE(fs::exists(server / "mods/disabled/b.jar"));
  EXPECT_TRUE(fs::exists(server / "mods/c.jar"));

  // An absent name is skipped: it is neither an error nor part of the returned list.
  auto again = disable_client_mods(server, {"c.jar", "absent.jar"});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, Names{"c.jar"});
}

TEST(CrashReport, TheNewestTxtByModificationTime) {
  vrl::testing::TempDir dir;
  EXPECT_EQ(read_latest_crash_report(dir.path()), std::nullopt);
  const fs::path reports = dir.path() / "crash-reports";
  // Taking the last file by name would give z-old.txt, and taking the newest of all files would
  // give b-newest.TXT, whose capital extension is not accepted.
  write_text(reports / "z-old.txt", "old");
  write_text(reports / "a-new.txt", "new");
  write_text(reports / "b-newest.TXT", "not a report");
  const auto now = fs::file_time_type::clock::now();
  // The times are set outright, since files written one after another may share a timestamp.
  fs::last_write_time(reports / "z-old.txt", now - 2h);
  fs::last_write_time(reports / "a-new.txt", now - 1h);
  fs::last_write_time(reports / "b-newest.TXT", now);
  EXPECT_EQ(read_latest_crash_report(dir.path()), "new");
}

// The tests rely on one line per start in this file. Without the file the loop does not run and
// the answer is 0, which is how a server that was not started is recognised.
int boots_of(const FakeServerFolder& folder) {
  std::ifstream starts(folder.root / "fake-server-starts.txt");
  int count = 0;
  for (std::string line; std::getline(starts, line);) ++count;
  return count;
}

Names files_in(const fs::path& folder) {
  Names names;
  // A missing folder counts as empty, so a case that disables nothing need not have mods/disabled.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Folders are passed over, which keeps mods/disabled out of the listing of mods.
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TrialBoot, Outcomes) {
  const std::string stopped =
      "The server stopped before it finished loading, for a reason other than client-only mods. "
      "Check the server's logs folder.";
  // A refused boot is followed by another while the limit of three allows. One client jar
  // therefore gives a refused boot and a ready one, so boots is 2. With refuseOneAtATime the three
  // jars go one by one, the third after the last permitted boot, so the outcome is a failure with
  // all three jars listed and boots at 3.
  struct Case {
    std::string name;
    std::string settings;
    Names client_jars;
    bool ghost_crash_report;  // an earlier crash report naming a jar that is not in mods
    bool ok;
    Names disabled;
    std::string message;
    int boots;
  } cases[] = {
      {"all mods run", "", {}, false, true, {}, "All installed mods run on the server.", 1},
      {"refused once, then ready",
       "",
       {"shiny-client.jar"},
       false,
       true,
       {"shiny-client.jar"},
       "1 client-only mods were disabled so the server can run.",
       2},
      {"refused only in a crash report",
       "mode=crash-report-only\n",
       {"shiny-client.jar"},
       false,
       true,
       {"shiny-client.jar"},
       "1 client-only mods were disabled so the server can run.",
       2},
      {"refused on three boots",
       "refuseOneAtATime=true\n",
       {"a-client.jar", "b-client.jar", "c-client.jar"},
       false,
       false,
       {"a-client.jar", "b-client.jar", "c-client.jar"},
       "The server still refuses to finish loading after disabling 3 mods. Check the server's logs folder.",
       3},
      {"a stale report names a jar that is not there",
       "mode=early-exit\n",
       {},
       true,
       false,
       {},
       "The server still refuses to finish loading after disabling 0 mods. Check the server's logs folder.",
       3},
      {"stops for another reason", "mode=early-exit\n", {}, false, false, {}, stopped, 1},
      // A flood on both streams before the refusal: the scan still finds the
      // jar, and the second boot floods and gets ready.
      {"floods",
       "mode=flood\nfloodBytes=20000000\n",
       {"shiny-client.jar"},
       false,
       true,
       {"shiny-client.jar"},
       "1 client-only mods were disabled so the server can run.",
       2},
  };
  for (const auto& c : cases) {
    FakeServerFolder folder;
    folder.settings("chunkMillis=20\n" + c.settings);
    fs::remove(folder.root / "eula.txt");  // the run writes it
    write_text(folder.root / "mods/server-side.jar", "jar");
    for (const auto& jar : c.client_jars) write_text(folder.root / "mods" / jar, "jar");
    // The report is still there after each boot, so the ghost jar is found refused every time,
    // nothing is moved, and the run uses all three boots with 0 mods disabled.
    if (c.ghost_crash_report) {
      write_text(folder.root / "crash-reports/crash-old.txt",
                 "Mod file: /elsewhere/ghost-client.jar\ninvalid dist DEDICATED_SERVER\n");
    }
    auto validated = validate_managed_server(folder.root, folder.args_file, VRL_JAVA_EXECUTABLE);
    ASSERT_TRUE(validated.has_value()) << c.name << ": " << validated.error();
    EXPECT_EQ(validated->ok, c.ok) << c.name;
    EXPECT_EQ(validated->disabled, c.disabled) << c.name;
    EXPECT_EQ(validated->message, c.message) << c.name;
    EXPECT_EQ(boots_of(folder), c.boots) << c.name;
    // Only the server-side jar is left in mods, and the names reported as disabled must be the
    // files really found in mods/disabled.
    EXPECT_EQ(files_in(folder.root / "mods"), Names{"server-side.jar"}) << c.name;
    EXPECT_EQ(files_in(folder.root / "mods/disabled"), c.disabled) << c.name;
    EXPECT_FALSE(fs::exists(folder.root / "vrl-validation")) << c.name;
    EXPECT_NE(vrl::testing::read_file(folder.root / "server.properties").find("server-ip=127.0.0.1"),
              std::string::npos);
  }
}

// A server that prints nothing and never ends: the injected deadline ends
// the boot (and its process group), and the run stops without readiness. On
// a busy machine the deadline may come before the server has started at all;
// then it runs again with twice the time.
TEST(TrialBoot, ASilentServerEndsAtTheDeadline) {
  // The deadlines go 2 s, 4 s, 8 s and so on until a start was recorded or the hang guard is
  // passed, which fails the test. Each round has a fresh folder, so starts of an earlier round are
  // not counted.
  for (std::chrono::milliseconds deadline = 2s;; deadline *= 2) {
    ASSERT_LE(deadline, vrl::testing::kHangGuard) << "the fake server never started";
    SCOPED_TRACE("deadline " + std::to_string(deadline.count()) + " ms");
    FakeServerFolder folder;
    folder.settings("mode=hang\n");
    auto validated = validate_managed_server(folder.root, folder.args_file, VRL_JAVA_EXECUTABLE, deadline);
    ASSERT_TRUE(validated.has_value()) << validated.error();
    EXPECT_FALSE(validated->ok);
    EXPECT_TRUE(validated->message.starts_with("The server stopped before it finished loading"));
    const int boots = boots_of(folder);
    // A silent boot names no refused jar, so the run ends there and does not try a second one.
    EXPECT_LE(boots, 1);
    if (boots == 1) break;
  }
}

// Standard output beyond the text limit is not kept; the scan lines of
// standard error are, whatever came around them.
TEST(TrialBoot, TheOutputTextIsBoundedAndTheScanLinesKept) {
  FakeServerFolder folder;
  folder.settings("mode=flood\nfloodBytes=3000000\n");
  // run_validation_server writes no eula.txt itself; validate_managed_server does that, and it is
  // not called here.
  write_text(folder.root / "eula.txt", "eula=true\n");
  write_text(folder.root / "mods/shiny-client.jar", "jar");
  const std::vector<std::string> arguments = {"-Xmx128M",
                                              "@" + (folder.root / folder.args_file).string(),
                                              "nogui",
                                              "--universe",
                                              (folder.root / "v").string(),
                                              "--world",
                                              "probe"};
  auto booted = run_validation_server(VRL_JAVA_EXECUTABLE, folder.root, arguments, vrl::testing::kHangGuard);
  ASSERT_TRUE(booted.has_value()) << booted.error();
  EXPECT_FALSE(booted->ready);
  // The limit is tested before a line is added, so standard output can exceed it by one line, and
  // the scan lines follow on top; the 1000 bytes leave room for both.
  EXPECT_LT(booted->output.size(), kMaxBootOutputBytes + 1000);
  EXPECT_EQ(find_dist_rejected_mods(booted->output), Names{"shiny-client.jar"});
}

TEST(TrialBoot, ALaunchFileOutsideTheServerFolderWritesNothing) {
  FakeServerFolder folder;
  // Taken away first, so that finding it after the call would show that the run had begun to
  // write.
  fs::remove(folder.root / "eula.txt");
  for (const std::string file : {"/etc/passwd", "../x/unix_args.txt"}) {
    auto validated = validate_managed_server(folder.root, file, VRL_JAVA_EXECUTABLE);
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error(), "managed runtime path escaped server root");
    EXPECT_FALSE(fs::exists(folder.root / "eula.txt"));
  }
}

// The launch-argument file as the system resolves it: a link inside the
// server folder to a file or folder outside it leaves the folder as surely
// as "..", and nothing is written; links that stay inside, and a file not
// there yet, are joined as given.
TEST(TrialBoot, ALaunchFileIsJudgedWhereItResolves) {
  FakeServerFolder folder;
  fs::remove(folder.root / "eula.txt");
  const fs::path outside = folder.dir.path() / "outside";
  write_text(outside / "unix_args.txt", vrl::testing::read_file(folder.root / folder.args_file));
  fs::create_symlink(outside / "unix_args.txt", folder.root / "libraries/link_args.txt");
  fs::create_directory_symlink(outside, folder.root / "shared");
  // The target does not exist, yet the link still leads out of the folder and is refused. A plain
  // path that is not there yet, as in the second list, is accepted.
  fs::create_symlink(outside / "gone.txt", folder.root / "libraries/dangling.txt");
  fs::create_symlink(folder.root / folder.args_file, folder.root / "libraries/inside_args.txt");
  // A relative link is read from the folder that holds it, so this one resolves below libraries
  // and stays inside the server folder.
  fs::create_symlink("net/neoforged/neoforge/21.1.77/unix_args.txt", folder.root / "libraries/relative_args.txt");
  // Here the server folder itself is reached through a link, which must not make its own files
  // count as outside.
  fs::create_directory_symlink(folder.root, folder.dir.path() / "server-link");

  for (const std::string file : {"libraries/link_args.txt", "shared/unix_args.txt", "libraries/dangling.txt"}) {
    auto validated = validate_managed_server(folder.root, file, VRL_JAVA_EXECUTABLE);
    ASSERT_FALSE(validated.has_value()) << file;
    EXPECT_EQ(validated.error(), "managed runtime path escaped server root") << file;
    EXPECT_FALSE(fs::exists(folder.root / "eula.txt")) << file;
    EXPECT_EQ(boots_of(folder), 0) << file;
  }
  const struct {
    fs::path root;
    std::string file;
  } staying[] = {
      {folder.root, "libraries/inside_args.txt"},
      {folder.root, "libraries/relative_args.txt"},
      {folder.root, "libraries/not-there-yet/unix_args.txt"},
      {folder.dir.path() / "server-link", folder.args_file},
  };
  for (const auto& c : staying) {
    auto resolved = resolve_launch_file_under_server_root(c.root, c.file);
    ASSERT_TRUE(resolved.has_value()) << c.file << ": " << resolved.error();
    EXPECT_EQ(*resolved, c.root / c.file);
  }
}

TEST(TrialBoot, AProgramThatCannotStart) {
  FakeServerFolder folder;
  // A program that cannot be started gives an error, in contrast to one that starts and then
  // exits, which gives a result with ready false.
  auto booted = run_validation_server(folder.root / "no-java", folder.root, {"-version"});
  ASSERT_FALSE(booted.has_value());
  EXPECT_EQ(booted.error(), "could not start the server for validation: No such file or directory");
}

}  // namespace
}  // namespace vrl::pregen
