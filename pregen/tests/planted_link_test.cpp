// A server folder, world or document store that arrives with a symbolic link
// where the program writes: the file the link points at stays byte for byte
// as it was, and the write either succeeds under a name of its own or is
// refused with the link's path.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_support/test_support.h"
#include "pregen/chunks/anvil_activation.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/tests/region_world_fixture.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/runner/controller_log.h"
#include "pregen/runner/pregen_eula.h"
#include "pregen/runner/rejected_mods.h"
#include "pregen/runner/runtime_job.h"
#include "pregen/runner/server_mod_install.h"
#include "pregen/runner/server_properties.h"
#include "pregen/runner/tests/managed_server_world.h"
#include "pregen/runner/trial_boot.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedServerWorld;
using testing::ManagedWorldFixture;
using testing::plenty_of_space;
using testing::RegionWorldFixture;
using testing::status_of;
using testing::write_file;
using vrl::testing::files_below;
using vrl::testing::read_file;

// The tests compare the outside file with these exact bytes after a write, so a write that went
// through the link shows up even if it left a file of the same length.
constexpr char kOutsideBytes[] = "a file elsewhere that the user owns\n";

// The two region rows and the activate step share this path, so the planted link, the file checked
// afterwards and the folder written into stay in agreement.
fs::path region_file(const ManagedWorldFixture& f) { return f.world / "region" / "r.0.0.mca"; }

// Each row plants one link, runs one writer and then checks the outside file and the outcome. A
// link at a scratch name beside the target must not stop the write, while a link at the target
// itself must, because replacing it silently would discard something the user set up.
TEST(PlantedLink, WritesNeverGoThroughALinkAtTheirTemporaryOrTarget) {
  struct Case {
    const char* what;
    std::function<fs::path(const ManagedWorldFixture&)> link;    // where the link is planted
    // In the rows that plant the link at the target itself, this equals the link path. In the
    // others it differs, and it is where the finished file must appear as a regular file.
    std::function<fs::path(const ManagedWorldFixture&)> target;  // the file the write replaces
    std::function<Status(ManagedWorldFixture&)> write;
    bool refused;  // else written under a name of its own
  };
  const auto queue_document = [](const ManagedWorldFixture& f) { return f.app / "pregen-controller" / "queue-q.json"; };
  // The id "q" passed here has to match the queue-q.json that queue_document names; otherwise the
  // link would be planted beside a file this write never touches and the row would prove nothing.
  const auto save_queue = [](ManagedWorldFixture& f) {
    const auto queue = json::parse(R"({"schema":"veyra-relief-lab.pregen-queue.v2","jobs":[]})");
    return status_of(save_pregen_document(f.app, PregenDocumentKind::queue, "q", *queue));
  };
  const auto job = [](const ManagedWorldFixture& f) { return f.job_file(); };
  const auto write_job = [](ManagedWorldFixture& f) { return status_of(write_runtime_job(f.app, "p1", f.job())); };
  const auto eula = [](const ManagedWorldFixture& f) { return f.server / "eula.txt"; };
  const auto accept_eula = [](ManagedWorldFixture& f) { return status_of(accept_pregen_eula(f.app, "p1")); };
  const auto properties = [](const ManagedWorldFixture& f) { return f.server / "server.properties"; };
  const auto write_properties = [](ManagedWorldFixture& f) { return write_server_properties(f.server); };
  // Activation is given a held folder and a bare file name rather than a full path, so the name
  // here must be the last part of region_file.
  const auto activate = [](ManagedWorldFixture& f) {
    return status_of(activate_anvil_file(testing::held_folder_of(region_file(f)), "r.0.0.mca", "new region bytes"));
  };
  // The suffix is appended to the path's text, so job.json becomes job.json.tmp. Joining with the
  // path operator would give job.json/.tmp, a file inside a folder. Both arguments are captured by
  // value because the returned function outlives this call.
  const auto beside = [](auto name_of, const char* suffix) {
    return [name_of, suffix](const ManagedWorldFixture& f) { return fs::path(name_of(f).native() + suffix); };
  };
  const std::vector<Case> cases = {
      {"pregen document temporary", beside(queue_document, ".tmp"), queue_document, save_queue, false},
      {"pregen document backup", beside(queue_document, ".bak"), queue_document, save_queue, false},
      {"pregen document itself", queue_document, queue_document, save_queue, true},
      {"job.json.tmp", beside(job, ".tmp"), job, write_job, false},
      {"job.json itself", job, job, write_job, true},
      {"eula.txt.tmp", beside(eula, ".tmp"), eula, accept_eula, false},
      {"eula.txt itself", eula, eula, accept_eula, true},
      {"server.properties.tmp", beside(properties, ".tmp"), properties, write_properties, false},
      {"server.properties itself", properties, properties, write_properties, true},
      {"region candidate",
       [](const ManagedWorldFixture& f) { return f.world / "region" / "r.0.0.mca.veyra-candidate"; }, region_file,
       activate, false},
      {"region file itself", region_file, region_file, activate, true},
  };
  for (const auto& c : cases) {
    // A fixture of its own for each row keeps a link or a finished file from one row out of the
    // next.
    ManagedWorldFixture fixture;
    const fs::path outside = fixture.dir.path() / "elsewhere" / "victim.txt";
    write_file(outside, kOutsideBytes);
    const fs::path link = c.link(fixture);
    // Creating a symlink does not create its parent folders, and the writer that would normally
    // make them has not run yet.
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside, link);

    const Status written = c.write(fixture);
    // This is checked before the outcome is looked at, because it must hold for refused and
    // successful writes alike.
    EXPECT_EQ(read_file(outside), kOutsideBytes) << c.what;
    const fs::path target = c.target(fixture);
    if (c.refused) {
      ASSERT_FALSE(written) << c.what;
      // Only the ending is compared, since a writer may put its own context in front, as
      // accept_pregen_eula does with "could not write eula.txt: ".
      EXPECT_TRUE(written.error().ends_with("refusing to write through the symbolic link " + link.string()))
          << c.what << ": " << written.error();
      // A refusal must also leave the link in place, neither removed nor replaced by a regular
      // file.
      EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    } else {
      ASSERT_TRUE(written) << c.what << ": " << written.error();
      // symlink_status looks at the name itself. A plain status call would follow a link left at
      // the target and report the outside file as regular, hiding the failure.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.what;
      // The target must hold what the writer produced; finding the outside text here would mean
      // that the linked file's content had been taken over.
      EXPECT_NE(read_file(target), kOutsideBytes) << c.what;
    }
  }
}

// The table above accepts any prefix, so this test fixes the whole message for one writer,
// including the file name that the user reads first.
TEST(PlantedLink, EulaRefusalNamesTheFile) {
  ManagedWorldFixture fixture;
  const fs::path outside = fixture.dir.path() / "victim.txt";
  write_file(outside, kOutsideBytes);
  fs::create_symlink(outside, fixture.server / "eula.txt");
  auto accepted = accept_pregen_eula(fixture.app, "p1");
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error(), "could not write eula.txt: refusing to write through the symbolic link " +
                                  (fixture.server / "eula.txt").string());
  // The refusal must not leave a half-finished temporary behind in the server folder.
  EXPECT_FALSE(fs::exists(fixture.server / "eula.txt.tmp"));
}

// A link planted at a folder the program writes into, or at one above it,
// inside a server folder or a world: refused by the link's path, and
// nothing is made or written in the folder it points at. (The world root
// itself may be the user's own link: linked_world_root_test.cpp.)
TEST(PlantedLink, FoldersOnTheWayToAWriteAreNeverFollowed) {
  struct Case {
    const char* what;
    std::function<fs::path(const RegionWorldFixture&)> link;  // the folder replaced by a link
    std::function<Status(RegionWorldFixture&)> write;
    // The default does nothing, so rows that need no setup can leave it out; only the chunk reset
    // row supplies one.
    std::function<void(RegionWorldFixture&)> prepare = [](RegionWorldFixture&) {};
  };
  const auto stage_job = [](RegionWorldFixture& f) { return status_of(write_runtime_job(f.app, "p1", f.job())); };
  const auto open_log = [](RegionWorldFixture& f) { return status_of(open_fresh_controller_log(f.server)); };
  // The Java path does not exist, so no server can start here. Since the expected error names the
  // link, the folder check has to come before the launch attempt, which would fail with another
  // message.
  const auto trial_boot = [](RegionWorldFixture& f) {
    return status_of(validate_managed_server(f.server, "unix_args.txt", "/nonexistent/java"));
  };
  const auto park_mods = [](RegionWorldFixture& f) {
    return status_of(disable_client_mods(f.server, {"veyra_pregen-neoforge-0.1.0.jar"}));
  };
  const auto add_regions = [](RegionWorldFixture& f) { f.add_regions({"r.0.0.mca"}); };
  const auto reset_chunks = [](RegionWorldFixture& f) {
    return status_of(
        reset_managed_dimension_chunks(f.app, "p1", "minecraft:overworld", "op-1", {{0, 0}}, {}, plenty_of_space()));
  };
  // The returned function keeps only the pointer, which is valid because the rows pass string
  // literals.
  const auto server_folder = [](const char* relative) {
    return [relative](const RegionWorldFixture& f) { return f.server / relative; };
  };
  const auto world_folder = [](const char* relative) {
    return [relative](const RegionWorldFixture& f) { return f.world / relative; };
  };
  // Some rows link the folder written into and others a folder above it. Staging a job, for
  // example, must refuse both config/veyra_pregen and config, so checking just the last folder
  // would not be enough.
  const std::vector<Case> cases = {
      {"config, when staging a job", server_folder("config"), stage_job},
      {"config/veyra_pregen, when staging a job", server_folder("config/veyra_pregen"), stage_job},
      {"config/veyra_pregen, when the controller log is opened", server_folder("config/veyra_pregen"), open_log},
      {"vrl-validation, before a trial boot", server_folder("vrl-validation"), trial_boot},
      {"vrl-validation/probe, before a trial boot", server_folder("vrl-validation/probe"), trial_boot},
      {"mods, when client mods are parked", server_folder("mods"), park_mods},
      {"mods/disabled, when client mods are parked", server_folder("mods/disabled"), park_mods},
      {"the world's region folder, before a chunk reset", world_folder("region"), reset_chunks, add_regions},
  };
  for (const auto& c : cases) {
    RegionWorldFixture fixture;
    // This has to run before the link is planted, so that the region files it adds are moved to
    // elsewhere along with their folder.
    c.prepare(fixture);
    const fs::path elsewhere = fixture.dir.path() / "elsewhere";
    const fs::path link = c.link(fixture);
    // What the program would write there is already in place (a folder
    // moved aside and linked back), and a file of the user's besides.
    if (fs::exists(link)) {
      fs::rename(link, elsewhere);
    } else {
      fs::create_directories(elsewhere);
    }
    // The victim file is added after the rename, because a folder cannot be renamed onto one that
    // already has files in it.
    write_file(elsewhere / "victim.txt", kOutsideBytes);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(elsewhere, link);
    // The snapshot is taken once victim.txt is in place, so the later comparison covers that file
    // as well as additions and removals.
    const auto before = files_below(elsewhere);

    const Status written = c.write(fixture);
    // Success and failure are folded into one string, so an unexpected success is reported as
    // "written" and the error is read only when there is one. The checks below still run after a
    // mismatch.
    EXPECT_EQ(written ? std::string("written") : written.error(),
              link.string() + " is a symbolic link; refusing to follow it")
        << c.what;
    EXPECT_EQ(files_below(elsewhere), before) << c.what;
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
  }
}

// The control file is written while the server runs: a link planted at its
// folder since the launch is refused the same way.
TEST(PlantedLink, AControlRequestIsNotWrittenThroughALinkedFolder) {
  ManagedServerWorld world(100000);
  auto launched = world.launch();
  ASSERT_TRUE(launched) << launched.error();
  // Waiting until the server runs makes the link the reason for the refusal, rather than a runner
  // that is not ready for control requests.
  world.wait_for_state("running");
  const fs::path folder = world.server / "config" / "veyra_pregen";
  const fs::path moved = world.server / "config" / "moved";
  const fs::path elsewhere = world.dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The real folder keeps its content under another name, which frees its old path for the link.
  fs::rename(folder, moved);
  fs::create_directory_symlink(elsewhere, folder);

  const Status control = control_managed_pregen_runner(world.registry, world.app, "p1", "job-1", "pause");
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error(), folder.string() + " is a symbolic link; refusing to follow it");
  EXPECT_FALSE(fs::exists(elsewhere / "control.json"));
  // The request must not land in the real folder under its new name either, which could happen if
  // a writer kept using a folder it had opened before the exchange.
  EXPECT_FALSE(fs::exists(moved / "control.json"));

  // Removing a symlink deletes the link and not the folder behind it. It must go first, because a
  // folder cannot be renamed onto a link. The real folder is then back in place before the server
  // is stopped.
  fs::remove(folder);
  fs::rename(moved, folder);
  ASSERT_TRUE(world.registry.stop("p1"));
  world.wait_until_ended();
}

}  // namespace
}  // namespace vrl::pregen
