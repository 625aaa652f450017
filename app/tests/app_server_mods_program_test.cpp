// The server mods commands through the running program: an instance's mods
// classified, a selection installed, and a trial boot of the Java fake.
#include <zip.h>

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

// Creates missing parent folders and replaces an earlier file, so each test can lay out its mods
// and server files in any order.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds a real zip archive whose one entry is the mod metadata. libzip reads the buffer only in
// zip_close and, with the last argument 0, does not free it, so `metadata` must outlive that call.
// A failed assertion here leaves this helper only; the calling test runs on, already marked as
// failed.
void write_jar(const fs::path& path, const std::string& metadata) {
  fs::create_directories(path.parent_path());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  zip_source_t* source = zip_source_buffer(archive, metadata.data(), metadata.size(), 0);
  ASSERT_GE(zip_file_add(archive, "META-INF/neoforge.mods.toml", source, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(archive), 0);
}

// Text that is not JSON gives null, which then fails the comparison with the expected value.
json::Json body_of(const CommandReply& reply) {
  auto parsed = json::parse(reply.body);
  return parsed ? *parsed : json::Json();
}

// The program running in a home of its own, with an instance and a server
// folder there.
class ServerModsProgram : public ::testing::Test {
 protected:
  // The members are built before SetUp runs, so the address is already known here. A fatal failure
  // in SetUp keeps the test body from running against a program that gave no port.
  void SetUp() override { ASSERT_GT(address.port, 0); }

  // The order of these members matters: the program starts in `home`, and the address is read from
  // the program. Destruction goes the other way, so the program object goes before the folder it
  // runs in.
  TempDir home;
  RunningProgram program{home.path()};
  const Address address = read_address(program);
  const fs::path instance = home.path() / "instance";
  const fs::path server = home.path() / "server";
};

TEST_F(ServerModsProgram, ClassifyInstallAndTrialBoot) {
  const std::string args_file = "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt";
  write_jar(instance / "mods/storage.jar", "clientSideOnly = false\n");
  // This metadata says nothing about sides and the file name is not a known one, so the jar passes
  // as server-side. Only the trial boot below finds out that the server cannot run with it.
  write_jar(instance / "mods/shiny-client.jar", "[[mods]]\nmodId = \"shiny\"\n");
  // Not an archive at all, so the name alone must decide: "Sodium-0.6.jar" matches the known mod
  // sodium whatever the case of its letters.
  write_file(instance / "mods/Sodium-0.6.jar", "not a zip");
  // The arguments file puts the fake's jar on the class path and names its main class, so the
  // trial boot starts the fake in place of a real server.
  write_file(server / args_file, std::string("-cp ") + VRL_FAKE_SERVER_JAR + " FakeNeoforgeServer\n");
  write_file(server / "mods/hand-placed.jar", "by hand");

  const CommandReply classified = call_command(address, "inspect_instance_mods", {{"instanceRoot", instance.string()}});
  ASSERT_EQ(classified.status, 200) << classified.body;
  // The list is in byte order, where capitals come before small letters: "Sodium" precedes
  // "shiny", and "shiny" precedes "storage".
  EXPECT_EQ(body_of(classified), json::parse(R"([
              {"fileName": "Sodium-0.6.jar", "serverSide": false,
               "reason": "Known client-side mod (sodium); would stop the server from booting."},
              {"fileName": "shiny-client.jar", "serverSide": true, "reason": "Treated as server-side."},
              {"fileName": "storage.jar", "serverSide": true, "reason": "The mod declares server support."}
            ])")
                                     .value());

  const CommandReply installed = call_command(address, "install_server_mods",
                                              {{"instanceRoot", instance.string()},
                                               {"serverRoot", server.string()},
                                               {"fileNames", {"storage.jar", "shiny-client.jar"}}});
  ASSERT_EQ(installed.status, 200) << installed.body;
  // The one stale file is hand-placed.jar, which is not in the selection. It is moved into
  // removed-by-vrl with its bytes kept, not deleted.
  EXPECT_EQ(installed.body, R"({"copied":2,"preservedDisabled":0,"removedActiveDuplicates":0,"removedStale":1})");
  EXPECT_EQ(vrl::testing::read_file(server / "mods/removed-by-vrl/hand-placed.jar"), "by hand");

  json::Json validate = {{"serverRoot", server.string()},
                         {"javaExecutable", VRL_JAVA_EXECUTABLE},
                         {"launchArgsFile", args_file},
                         {"eulaAccepted", false}};
  EXPECT_EQ(call_command(address, "validate_server_mods", validate).body,
            "the Minecraft EULA must be accepted by the operator");
  // A refusal must leave no trace of acceptance on disk, so the file is looked for before the
  // accepted run.
  EXPECT_FALSE(fs::exists(server / "eula.txt"));
  validate["eulaAccepted"] = true;
  const CommandReply booted = call_command(address, "validate_server_mods", validate);
  ASSERT_EQ(booted.status, 200) << booted.body;
  // The boot counts as ok although a mod was refused: the jar is parked in mods/disabled and the
  // server then runs without it.
  EXPECT_EQ(
      booted.body,
      R"({"ok":true,"disabled":["shiny-client.jar"],"message":"1 client-only mods were disabled so the server can run."})");
  EXPECT_TRUE(fs::exists(server / "mods/disabled/shiny-client.jar"));

  // Installing again keeps the refused jar parked.
  const CommandReply again = call_command(address, "install_server_mods",
                                          {{"instanceRoot", instance.string()},
                                           {"serverRoot", server.string()},
                                           {"fileNames", {"storage.jar", "shiny-client.jar"}}});
  // Of the two names selected, storage.jar is copied again and shiny-client.jar counts as
  // preserved. Nothing is stale this time, because the first install already moved hand-placed.jar
  // away.
  EXPECT_EQ(again.body, R"({"copied":1,"preservedDisabled":1,"removedActiveDuplicates":0,"removedStale":0})");

  // The EULA is still accepted in these arguments, so the missing server folder is what gets
  // refused.
  validate["serverRoot"] = (home.path() / "absent").string();
  EXPECT_EQ(call_command(address, "validate_server_mods", validate).body,
            "provision the server before validating its mods");
}

// Every system call takes the name up to its NUL, another file than the one
// selected: the install answered that it copied one mod and installed none.
TEST_F(ServerModsProgram, ANameHoldingANulIsRefused) {
  write_jar(instance / "mods/wanted.jar", "clientSideOnly = false\n");
  // The server folder exists, so its absence cannot be the reason for the refusal.
  fs::create_directories(server);
  // Adding the NUL as a char keeps it in the string: 10 + 1 + 1 = 12 characters, of which a system
  // call would see only the first 10, the name of a jar that does exist.
  const std::string name = std::string("wanted.jar") + '\0' + "x";

  const CommandReply installed =
      call_command(address, "install_server_mods",
                   {{"instanceRoot", instance.string()}, {"serverRoot", server.string()}, {"fileNames", {name}}});
  EXPECT_NE(installed.status, 200);
  EXPECT_EQ(installed.body, "unsafe mod file name: " + name + ": the path holds a NUL character");
  EXPECT_FALSE(fs::exists(server / "mods/wanted.jar"));
}

}  // namespace
}  // namespace vrl::app
