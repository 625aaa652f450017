/*
 * Checks the life of a control session's discovery file: the drawing of its identity, the private
 * write, the mark as ready and the removal at exit. Most tests write into a temporary folder of
 * their own with a fixed identity, so paths and contents can be compared exactly. The later tests
 * fill the session record and the discovery path by hand, because marking ready needs both and
 * rewrites the file in the path's parent folder. File modes are read back from disk, under an open
 * umask where creation itself is tested.
 */
#include "app/attached/control_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"

namespace vrl::attached {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type but keeps the setuid, setgid and sticky bits, so a comparison with 0600 also proves those
// are clear.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Whatever the umask would allow, the files and folder get their own modes.
class OpenUmask {
 public:
  // The umask belongs to the whole process, so the destructor must put the old one back or later
  // tests would run with it open.
  OpenUmask() : previous_(::umask(0)) {}
  ~OpenUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// The process id and socket path are only text here; no socket has to exist at that path. The
// record starts as not ready, which the ready test relies on to see a change.
ControlDiscoveryRecord record_for(const ControlSessionIdentity& identity) {
  return {kControlProtocol,
          identity.session_id,
          4242,
          "/run/user/1000/veyra-vrl-" + identity.session_id + ".sock",
          identity.nonce,
          false};
}

TEST(ControlSession, TheSessionIdIsTheProcessAndTheNoncesStartAndEachLaunchDrawsAnewNonce) {
  auto first = make_control_session_id().value();
  auto second = make_control_session_id().value();
  EXPECT_TRUE(std::regex_match(first.nonce, std::regex("[0-9a-f]{48}"))) << first.nonce;
  // The id carries only the first 12 of the nonce's 48 digits, so knowing the session id does not
  // give the whole nonce.
  EXPECT_EQ(first.session_id, "vrl-" + std::to_string(::getpid()) + "-" + first.nonce.substr(0, 12));
  EXPECT_NE(first.nonce, second.nonce);
}

TEST(ControlSession, TheDiscoveryFileIsCompactInFieldOrderAndOwnerOnlyInAnOwnerOnlyFolder) {
  OpenUmask open;
  vrl::testing::TempDir home;
  // Neither level exists yet, so the write has to create both folders.
  const fs::path folder = home.path() / "config" / "control-sessions";
  auto record = record_for({"vrl-7-0123456789ab", std::string(48, 'c')});
  auto path = write_control_discovery(folder, record);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, folder / "vrl-7-0123456789ab.json");
  // Compared as text and not as parsed JSON, so a changed field order or an added space fails too.
  EXPECT_EQ(vrl::testing::read_file(*path),
            R"({"protocol":"veyra.vrl.control.v1","sessionId":"vrl-7-0123456789ab","pid":4242,)"
            R"("pipeName":"/run/user/1000/veyra-vrl-vrl-7-0123456789ab.sock","nonce":")" +
                std::string(48, 'c') + R"(","ready":false})");
  EXPECT_EQ(mode_of(*path), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // A single entry shows that the temporary file was renamed and not left beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(ControlSession, TheTemporaryFileIsOwnerOnlyFromItsCreationOn) {
  OpenUmask open;
  vrl::testing::TempDir home;
  auto record = record_for({"vrl-7-0123456789ab", std::string(48, 'c')});
  // Stops the write after the temporary file is filled and before it is promoted, the only moment
  // at which its mode can be seen.
  shell::ScopedDurableInterruption stop(
      [](shell::DurablePoint point) { return point == shell::DurablePoint::temp_written; });
  auto path = write_control_discovery(home.path(), record);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "promote control discovery: interrupted");
  // The temporary name ends in this process's id, so it has to be built at run time.
  const fs::path temp = home.path() / ("vrl-7-0123456789ab.tmp-" + std::to_string(::getpid()));
  ASSERT_TRUE(fs::exists(temp));
  EXPECT_EQ(mode_of(temp), 0600u);
}

TEST(ControlSession, AFolderLeftOpenByAnEarlierBuildIsNarrowedAndALinkInItsPlaceIsRefused) {
  vrl::testing::TempDir home;
  const fs::path open_folder = home.path() / "open";
  fs::create_directory(open_folder);
  // Set explicitly, because the umask could have narrowed the mode that create_directory gave.
  fs::permissions(open_folder, fs::perms::all);
  ASSERT_TRUE(create_private_folder(open_folder));
  EXPECT_EQ(mode_of(open_folder), 0700u);

  const fs::path link = home.path() / "link";
  fs::create_directory_symlink(open_folder, link);
  // The link's target is by now a real folder with mode 0700, so only the link itself can be the
  // reason for the refusal.
  auto written = write_control_discovery(link, record_for({"vrl-7-0123456789ab", std::string(48, 'c')}));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "create control discovery directory: " + link.string() + " is not a folder");
}

TEST(ControlSession, MarkingReadyRewritesTheSameFileAndAgainGivesTheSameContent) {
  vrl::testing::TempDir home;
  AttachedControlSessionState session;
  AttachedDiscoveryPath discovery;
  auto record = record_for({"vrl-7-0123456789ab", std::string(48, 'c')});
  discovery.path = write_control_discovery(home.path(), record).value();
  session.record = record;

  ASSERT_TRUE(mark_control_session_ready(session, discovery));
  const std::string ready = vrl::testing::read_file(*discovery.path);
  EXPECT_NE(ready.find(R"("ready":true})"), std::string::npos) << ready;
  // Marking a session that is already ready must succeed and leave the bytes as they were.
  ASSERT_TRUE(mark_control_session_ready(session, discovery));
  EXPECT_EQ(vrl::testing::read_file(*discovery.path), ready);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

TEST(ControlSession, MarkingReadyBeforeStartUpFailsWithWhatIsMissing) {
  AttachedControlSessionState session;
  AttachedDiscoveryPath discovery;
  // Each step supplies just what the previous error named, which also pins the order of the
  // checks: record, then path, then the path's parent.
  EXPECT_EQ(mark_control_session_ready(session, discovery).error(), "control session is not initialized");
  session.record = record_for({"vrl-7-0123456789ab", std::string(48, 'c')});
  EXPECT_EQ(mark_control_session_ready(session, discovery).error(), "control discovery path is not initialized");
  // A bare file name has an empty parent path, so there is no folder to write the new file in.
  discovery.path = fs::path("vrl-7-0123456789ab.json");
  EXPECT_EQ(mark_control_session_ready(session, discovery).error(), "control discovery path has no parent");
}

TEST(ControlSession, ExitDeletesThisLaunchsFileAloneAndAFileAlreadyGoneIsSilent) {
  vrl::testing::TempDir home;
  AttachedDiscoveryPath mine;
  mine.path = write_control_discovery(home.path(), record_for({"vrl-7-0123456789ab", std::string(48, 'c')})).value();
  auto other = write_control_discovery(home.path(), record_for({"vrl-8-ba9876543210", std::string(48, 'd')})).value();

  clear_attached_discovery_on_exit(mine);
  EXPECT_FALSE(mine.path);
  EXPECT_FALSE(fs::exists(home.path() / "vrl-7-0123456789ab.json"));
  EXPECT_TRUE(fs::exists(other));

  AttachedDiscoveryPath gone;
  // This file was never created, so the deletion finds nothing, yet the path must still be
  // cleared.
  gone.path = home.path() / "vrl-9-000000000000.json";
  clear_attached_discovery_on_exit(gone);
  EXPECT_FALSE(gone.path);
}

}  // namespace
}  // namespace vrl::attached
