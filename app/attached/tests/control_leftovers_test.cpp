#include "app/attached/control_leftovers.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/attached/control_socket.h"
#include "platform/test_support/test_support.h"

namespace vrl::attached {
namespace {

namespace fs = std::filesystem;

// A socket file as a program's control socket leaves it: bound, then its
// descriptor gone.
void make_socket_file(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

bool present(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

struct Session {
  std::string id;
  fs::path discovery;
  fs::path socket;
};

// A session of process `pid` as its program left it: the discovery file in
// `folder` naming the socket in `socket_folder`.
Session leave_session(pid_t pid, const std::string& nonce_start, const fs::path& folder,
                      const fs::path& socket_folder) {
  Session session;
  session.id = "vrl-" + std::to_string(pid) + "-" + nonce_start;
  session.discovery = folder / (session.id + ".json");
  session.socket = socket_folder / control_socket_name(session.id);
  make_socket_file(session.socket);
  write_text(session.discovery, R"({"protocol":"veyra.vrl.control.v1","sessionId":")" + session.id + R"(","pid":)" +
                                    std::to_string(pid) + R"(,"pipeName":")" + session.socket.string() +
                                    R"(","nonce":")" + nonce_start + std::string(36, '0') + R"(","ready":true})");
  return session;
}

// A discovery folder, and a folder beside it for what lies elsewhere.
class ControlLeftovers : public ::testing::Test {
 protected:
  ControlLeftovers() {
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
  }
  vrl::testing::TempDir root;
  const fs::path folder = root.path() / "control-sessions";
  const fs::path elsewhere = root.path() / "elsewhere";
  const pid_t gone = vrl::testing::ended_process_id();
};

TEST_F(ControlLeftovers, WhatAGoneProgramLeftIsRemovedAndNothingOfARunningOne) {
  const fs::path& runtime = elsewhere;
  const pid_t running = ::getppid();

  const Session killed = leave_session(gone, "0123456789ab", folder, runtime);
  const fs::path cut_short = folder / (killed.id + ".tmp-" + std::to_string(gone));
  write_text(cut_short, "{");
  // An earlier build put the socket beside the discovery file.
  const std::string earlier = "vrl-" + std::to_string(gone) + "-abcdefabcdef";
  const fs::path earlier_socket = folder / control_socket_name(earlier);
  make_socket_file(earlier_socket);
  const Session alive = leave_session(running, "fedcba987654", folder, runtime);
  const fs::path alive_temporary = folder / (alive.id + ".tmp-" + std::to_string(running));
  write_text(alive_temporary, "{");

  EXPECT_TRUE(remove_control_leftovers(folder).empty());
  for (const auto& path : {killed.discovery, killed.socket, cut_short, earlier_socket}) {
    EXPECT_FALSE(present(path)) << path;
  }
  for (const auto& path : {alive.discovery, alive.socket, alive_temporary}) EXPECT_TRUE(present(path)) << path;
}

// Only what is named as this program names its files, of the kind it makes,
// goes: a link is never followed nor removed, and a discovery file's word
// removes no socket but its own session's.
TEST_F(ControlLeftovers, LinksStrangersAndSocketsNamedForAnotherSessionAreLeftAlone) {
  const std::string prefix = "vrl-" + std::to_string(gone) + "-";

  const fs::path precious = elsewhere / "precious.json";
  write_text(precious, "{}");
  const fs::path linked_discovery = folder / (prefix + "000000000001.json");
  fs::create_symlink(precious, linked_discovery);
  const fs::path precious_socket = elsewhere / "veyra-vrl-other.sock";
  make_socket_file(precious_socket);
  const fs::path linked_socket = folder / control_socket_name(prefix + "000000000002");
  fs::create_symlink(precious_socket, linked_socket);
  // A discovery file naming a socket that is not its session's.
  const fs::path misnaming = folder / (prefix + "000000000003.json");
  write_text(misnaming, R"({"pipeName":")" + precious_socket.string() + R"("})");
  // A folder where a discovery file's name is.
  const fs::path folder_named = folder / (prefix + "000000000004.json");
  fs::create_directories(folder_named);
  const fs::path strangers[] = {folder / "notes.txt", folder / "vrl-x-000000000005.json",
                                folder / (prefix + "00000000000G.json"), folder / (prefix + "000000000006.tmp-x")};
  for (const auto& stranger : strangers) write_text(stranger, "{}");

  EXPECT_TRUE(remove_control_leftovers(folder).empty());
  EXPECT_FALSE(present(misnaming));
  for (const auto& path : {linked_discovery, precious, linked_socket, precious_socket, folder_named}) {
    EXPECT_TRUE(present(path)) << path;
  }
  for (const auto& stranger : strangers) EXPECT_TRUE(present(stranger)) << stranger;
  EXPECT_EQ(vrl::testing::read_file(precious), "{}");
}

// A link where the discovery folder belongs is not this program's folder:
// nothing in what it points at, nor a socket a file there names, is
// removed, and the sweep says why.
TEST_F(ControlLeftovers, ALinkInPlaceOfTheDiscoveryFolderIsLeftAndNamed) {
  const Session killed = leave_session(gone, "0123456789ab", elsewhere, elsewhere);
  const fs::path linked = root.path() / "linked-sessions";
  fs::create_directory_symlink(elsewhere, linked);

  EXPECT_EQ(remove_control_leftovers(linked),
            std::vector<std::string>{linked.string() + " is a symbolic link; refusing to follow it"});
  EXPECT_TRUE(present(killed.discovery));
  EXPECT_TRUE(present(killed.socket));
  EXPECT_TRUE(fs::is_symlink(linked));
}

TEST(ControlLeftoversWithoutAFolder, NoDiscoveryFolderYetIsNothingToDo) {
  vrl::testing::TempDir root;
  EXPECT_TRUE(remove_control_leftovers(root.path() / "control-sessions").empty());
  EXPECT_FALSE(fs::exists(root.path() / "control-sessions"));
}

}  // namespace
}  // namespace vrl::attached
