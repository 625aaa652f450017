// A folder of a server folder or world exchanged with a link to a folder
// elsewhere, again and again, while the program writes into it: nothing
// ever lands in the folder the link points at, and a write that does not
// happen says why (the link, by its path).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/test_support/folder_swapper.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/chunk_reset.h"
#include "pregen/chunks/chunk_restore.h"
#include "pregen/chunks/tests/region_world_fixture.h"
#include "pregen/runner/rejected_mods.h"
#include "pregen/runner/runtime_job.h"
#include "pregen/runner/server_mod_install.h"
#include "pregen/runner/server_properties.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::plenty_of_space;
using testing::region_bytes;
using testing::RegionWorldFixture;
using testing::status_of;
using testing::write_file;
using vrl::testing::files_below;
using vrl::testing::read_file;

// Calls of each write while its folder is being exchanged.
constexpr int kCalls = 100;
constexpr uid_t kAnotherUser = 65534;

struct Case {
  const char* what;
  const char* swapped;  // the folder exchanged, below the fixture's server folder
  std::function<void(RegionWorldFixture&)> prepare;
  std::function<Status(RegionWorldFixture&, int call)> write;
};

TEST(SwappedFolder, NothingLandsInTheFolderALinkPointsAt) {
  const auto stage_job = [](RegionWorldFixture& f, int) { return status_of(write_runtime_job(f.app, "p1", f.job())); };
  const auto reset_chunks = [](RegionWorldFixture& f, int call) {
    return status_of(reset_managed_dimension_chunks(f.app, "p1", "minecraft:overworld", "op-" + std::to_string(call),
                                                    {{0, 0}}, {}, plenty_of_space()));
  };
  const auto restore_chunks = [](RegionWorldFixture& f, int) {
    return restore_managed_dimension_chunks(f.app, "p1", "minecraft:overworld", "op-first");
  };
  const auto park_mods = [](RegionWorldFixture& f, int call) {
    const std::string name = "client-" + std::to_string(call) + ".jar";
    write_file(f.server / "mods" / name, "client mod");
    return status_of(disable_client_mods(f.server, {name}));
  };
  const auto install_mods = [](RegionWorldFixture& f, int) {
    return status_of(install_instance_mods(f.dir.path() / "instance", f.server, {"wanted.jar"}));
  };
  const std::vector<Case> cases = {
      {"staging a job", "config/veyra_pregen",
       [](RegionWorldFixture& f) { ASSERT_TRUE(write_runtime_job(f.app, "p1", f.job())); }, stage_job},
      {"resetting chunks", "world/region", [](RegionWorldFixture& f) { f.add_regions({"r.0.0.mca"}); }, reset_chunks},
      {"restoring chunks", "world/region",
       [](RegionWorldFixture& f) {
         f.add_regions({"r.0.0.mca"});
         ASSERT_TRUE(reset_managed_dimension_chunks(f.app, "p1", "minecraft:overworld", "op-first", {{0, 0}}, {},
                                                    plenty_of_space()));
       },
       restore_chunks},
      {"parking client mods", "mods/disabled",
       [](RegionWorldFixture& f) { fs::create_directories(f.server / "mods/disabled"); }, park_mods},
      {"installing mods", "mods",
       [](RegionWorldFixture& f) {
         write_file(f.dir.path() / "instance/mods/wanted.jar", "wanted mod");
         // Stale jars for the sweep to put aside (the first call that gets through does).
         for (const char* stale : {"stale-1.jar", "stale-2.jar", "stale-3.jar"}) {
           write_file(f.server / "mods" / stale, "stale mod");
         }
       },
       install_mods},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegionWorldFixture fixture;
    c.prepare(fixture);
    const fs::path folder = fixture.server / c.swapped;
    // Elsewhere: another world's or server's folder of the same kind, with
    // what the program would write there already in place.
    const fs::path elsewhere = fixture.dir.path() / "elsewhere" / fs::path(c.swapped).filename();
    fs::create_directories(elsewhere);
    write_file(elsewhere / "r.0.0.mca", region_bytes(99));
    write_file(elsewhere / "job.json", "another server's job");
    const auto before = files_below(elsewhere);
    const std::string refusal = folder.string() + " is a symbolic link; refusing to follow it";

    int refused = 0;
    std::uint64_t exchanges = 0;
    {
      vrl::testing::FolderSwapper swapper(folder, fs::path(folder.native() + "-elsewhere"), elsewhere);
      for (int call = 0; call < kCalls; ++call) {
        const Status written = c.write(fixture, call);
        if (written) continue;
        ++refused;
        EXPECT_EQ(written.error(), refusal) << "call " << call;
      }
      exchanges = swapper.exchanges();
    }
    EXPECT_EQ(files_below(elsewhere), before);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    std::printf("%s: %d calls, %d refused, %llu exchanges\n", c.what, kCalls, refused,
                static_cast<unsigned long long>(exchanges));
  }
}

// The world root itself exchanged with a link to another world, planted by
// another user: a reset or restore either works in the managed world from
// its checks to its last write or is refused by the link's path, and the
// other world, a copy of the managed one down to its level.dat, stays byte
// for byte as it was. Where links cannot be given away (not root), the
// planted link is the user's own and is followed; the other world's
// level.dat differs then, and the fingerprint refuses it.
TEST(SwappedFolder, ResetAndRestoreNeverReachTheWorldALinkedRootPointsAt) {
  const std::vector<Case> cases = {
      {"resetting chunks", "world", [](RegionWorldFixture&) {},
       [](RegionWorldFixture& f, int call) {
         return status_of(reset_managed_dimension_chunks(
             f.app, "p1", "minecraft:overworld", "op-" + std::to_string(call), {{0, 0}}, {}, plenty_of_space()));
       }},
      {"restoring chunks", "world",
       [](RegionWorldFixture& f) {
         ASSERT_TRUE(reset_managed_dimension_chunks(f.app, "p1", "minecraft:overworld", "op-first", {{0, 0}}, {},
                                                    plenty_of_space()));
       },
       [](RegionWorldFixture& f, int) {
         return restore_managed_dimension_chunks(f.app, "p1", "minecraft:overworld", "op-first");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegionWorldFixture fixture;
    fixture.add_regions({"r.0.0.mca"});
    c.prepare(fixture);
    const fs::path other = fixture.dir.path() / "other" / "world";
    const bool another_user = ::geteuid() == 0;
    const std::string level_dat = read_file(fixture.world / "level.dat") + (another_user ? "" : " of another world");
    const auto make_other_world = [&] {
      fs::remove_all(other);
      write_file(other / "level.dat", level_dat);
      write_file(other / "session.lock", "");
      for (const char* folder : {"region", "entities", "poi"})
        write_file(other / folder / "r.0.0.mca", region_bytes(90));
    };
    make_other_world();
    const auto original = files_below(other);
    const fs::path root = fixture.server / c.swapped;
    const std::string refusal =
        another_user
            ? root.string() +
                  " is a symbolic link that belongs to another user; refusing to follow it; register the "
                  "folder it points to instead"
            : "managed world fingerprint changed: expected " + fixture.profile["fingerprint"].get<std::string>() +
                  ", actual " + digest::sha256_hex(level_dat);

    int refused = 0;
    int changed = 0;
    std::uint64_t exchanges = 0;
    {
      vrl::testing::FolderSwapper swapper(root, fs::path(root.native() + "-elsewhere"), other,
                                          another_user ? std::optional<uid_t>(kAnotherUser) : std::nullopt);
      for (int call = 0; call < kCalls; ++call) {
        const Status written = c.write(fixture, call);
        // Made afresh after each change, so that every call could change it.
        if (files_below(other) != original) {
          ++changed;
          make_other_world();
        }
        if (written) continue;
        ++refused;
        EXPECT_EQ(written.error(), refusal) << "call " << call;
      }
      exchanges = swapper.exchanges();
    }
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root)));
    std::printf("%s: %d calls, %d changed the other world, %d refused (the link %s), %llu exchanges\n", c.what, kCalls,
                changed, refused, another_user ? "another user's" : "the user's own, the fingerprint",
                static_cast<unsigned long long>(exchanges));
  }
}

// server.properties exchanged with a link to a file of the user's elsewhere
// while the settings are written: the text of that file never lands in the
// server folder, and a write that does not happen names the link.
TEST(SwappedFolder, ServerPropertiesNeverTakesTheTextOfTheFileALinkPointsAt) {
  vrl::testing::TempDir dir;
  const fs::path server = dir.path() / "server";
  const fs::path properties = server / "server.properties";
  const fs::path beside = server / "server.properties-elsewhere";
  const fs::path own_file = dir.path() / "home" / "notes.txt";
  const std::string own_text = "private=the user's own notes\n";
  write_file(own_file, own_text);
  const std::string refusal =
      "could not write server.properties: refusing to write through the symbolic link " + properties.string();

  int leaked = 0;
  int refused = 0;
  for (int call = 0; call < kCalls; ++call) {
    fs::remove(properties);
    write_file(properties, "motd=a shared server\n");
    vrl::testing::FolderSwapper swapper(properties, beside, own_file);
    const Status written = write_server_properties(server);
    swapper.stop();
    // The file written lies under either name by now.
    for (const fs::path& name : {properties, beside}) {
      if (fs::is_regular_file(fs::symlink_status(name)) && read_file(name).find("private=") != std::string::npos) {
        ++leaked;
        break;
      }
    }
    if (written) continue;
    ++refused;
    EXPECT_EQ(written.error(), refusal) << "call " << call;
  }
  EXPECT_EQ(leaked, 0);
  EXPECT_EQ(read_file(own_file), own_text);
  std::printf("server.properties: %d calls, %d took the linked file's text, %d refused\n", kCalls, leaked, refused);
}

}  // namespace
}  // namespace vrl::pregen
