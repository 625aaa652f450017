// The pregen commands through the running program, as the page calls them.
#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/rejection.h"
#include "app/tests/running_program.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using testing::Address;
using testing::read_address;
using testing::RunningProgram;
using vrl::testing::read_file;
using vrl::testing::TempDir;

// Parent folders are made first because opening an ofstream creates the file but no folders. The
// stream is a temporary, so it is flushed and closed when the statement ends and the next command
// sees the whole content.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Status 0 stands for no HTTP response at all, so a lost connection fails the 200 and 422
// expectations alike.
struct Reply {
  int status = 0;
  std::string body;
};

// A `java` of the program's own PATH, ahead of the system's: the folder scan's
// Java candidate when JAVA_HOME is unset, whatever Java the machine has.
std::string path_with_own_java(const fs::path& home) {
  write_file(home / "bin" / "java", "#!/bin/sh\n");
  // A file made through an ofstream gets no execute bit, so it is added here for the stub to pass
  // as a program on a PATH.
  fs::permissions(home / "bin" / "java", fs::perms::owner_all);
  return "PATH=" + (home / "bin").string() + ":/usr/bin:/bin";
}

// Each test gets a new fixture, so its own home folder and its own program. Documents saved by one
// test are not there for the other.
class PregenProgram : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, not in the order written here. The
  // home folder exists first, the stub Java is written into it while the program's environment is
  // built, and the address is read once the program has been started.
  PregenProgram() : program_(home_.path(), {}, {path_with_own_java(home_.path())}), address_(read_address(program_)) {}

  Reply call(const std::string& command, const json::Json& args) {
    auto res = testing::post(address_, command, json::dump_compact(args), {{"X-VRL-Token", address_.token}});
    if (!res) return {};
    // A command failure is read as the page reads it: its message, of the kind only shown.
    if (res->status == 422) {
      // Refusals are unpacked to their message alone, while the body of any other status is handed
      // back as it came. Expectations on a success therefore compare JSON text, and those on a
      // refusal compare plain text.
      auto rejection = testing::rejection_of(res->body);
      EXPECT_EQ(rejection.kind, "failed") << res->body;
      return {res->status, rejection.message};
    }
    return {res->status, res->body};
  }

  fs::path store() const { return home_.path() / ".config" / "veyra.relief-lab" / "pregen-controller"; }

  // Keep this order: construction needs it, and destruction runs in reverse, so the program object
  // goes before the folder it works in.
  TempDir home_;
  RunningProgram program_;
  Address address_;
};

TEST_F(PregenProgram, ControllerDocuments) {
  ASSERT_GT(address_.port, 0);
  // A valid queue document, also used further down as a document of the wrong schema for another
  // kind.
  const json::Json queue = {{"schema", "veyra-relief-lab.pregen-queue.v2"}, {"jobs", json::Json::array()}};

  // A kind the store does not know, or a missing argument, runs nothing.
  Reply wrong_kind =
      call("save_pregen_controller_document", {{"kind", "Queue"}, {"documentId", "q1"}, {"document", queue}});
  EXPECT_EQ(wrong_kind.status, 422);
  EXPECT_EQ(wrong_kind.body,
            "invalid args `kind` for command `save_pregen_controller_document`: unknown variant `Queue`, expected "
            "one of `managed_world`, `queue`, `ledger`, `checkpoint`");
  Reply no_document = call("save_pregen_controller_document", {{"kind", "queue"}, {"documentId", "q1"}});
  EXPECT_EQ(no_document.status, 422);
  EXPECT_EQ(no_document.body,
            "invalid args `document` for command `save_pregen_controller_document`: "
            "command save_pregen_controller_document missing required key document");
  // Must stay ahead of the first good save: it shows that the two refusals did not even create the
  // store's folder.
  EXPECT_FALSE(fs::exists(store()));

  Reply saved = call("save_pregen_controller_document", {{"kind", "queue"}, {"documentId", "q1"}, {"document", queue}});
  EXPECT_EQ(saved.status, 200);
  // The answer is the written path as a JSON string. The file name joins kind and id with a dash,
  // so `queue` and `q1` give `queue-q1.json`.
  EXPECT_EQ(saved.body, json::Json((store() / "queue-q1.json").string()).dump());
  // On disk the document is indented by two spaces, has its keys sorted and ends in a newline. The
  // load below answers the same document in compact form.
  EXPECT_EQ(read_file(store() / "queue-q1.json"),
            "{\n  \"jobs\": [],\n  \"schema\": \"veyra-relief-lab.pregen-queue.v2\"\n}\n");

  Reply listed = call("list_pregen_controller_documents", {{"kind", "queue"}});
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, R"(["q1"])");
  // The saved queue must not show up under another kind, although the listing above finds it.
  EXPECT_EQ(call("list_pregen_controller_documents", {{"kind", "ledger"}}).body, "[]");

  Reply loaded = call("load_pregen_controller_document", {{"kind", "queue"}, {"documentId", "q1"}});
  EXPECT_EQ(loaded.status, 200);
  EXPECT_EQ(loaded.body, R"({"jobs":[],"schema":"veyra-relief-lab.pregen-queue.v2"})");
  // A well-formed id without a document is no failure: the answer is null.
  EXPECT_EQ(call("load_pregen_controller_document", {{"kind", "queue"}, {"documentId", "nope"}}).body, "null");

  // The dot is outside the allowed set. The id becomes part of a file name, as the saved path
  // above shows.
  Reply bad_id = call("load_pregen_controller_document", {{"kind", "queue"}, {"documentId", "a.b"}});
  EXPECT_EQ(bad_id.status, 422);
  EXPECT_EQ(bad_id.body, "pregen document id must use 1-96 ASCII letters, digits, '-' or '_'");
  // Both kind and id are valid here, so what is refused is a queue document offered as a managed
  // world.
  Reply wrong_schema =
      call("save_pregen_controller_document", {{"kind", "managed_world"}, {"documentId", "w"}, {"document", queue}});
  EXPECT_EQ(wrong_schema.body, "unexpected pregen document schema: veyra-relief-lab.pregen-queue.v2");
  Reply missing_id = call("load_pregen_controller_document", {{"kind", "queue"}});
  EXPECT_EQ(missing_id.status, 422);
  EXPECT_EQ(missing_id.body,
            "invalid args `documentId` for command `load_pregen_controller_document`: "
            "command load_pregen_controller_document missing required key documentId");
}

TEST_F(PregenProgram, StagingArtifactEulaAndFolderScan) {
  ASSERT_GT(address_.port, 0);
  const fs::path server = home_.path() / "server";
  const std::string jar = "jar bytes";
  write_file(server / "world" / "level.dat", "level");
  write_file(server / "mods" / "veyra_pregen-neoforge-0.1.0.jar", jar);
  write_file(server / "server.jar", "x");
  // The hashes are taken from the very bytes written above, so the profile agrees with the disk.
  // The artifact path is relative to the server root, while both roots are absolute.
  json::Json profile = {
      {"schema", "veyra-relief-lab.pregen-managed-world.v2"},
      {"profileId", "p1"},
      {"fingerprint", digest::sha256_hex("level")},
      {"serverRoot", server.string()},
      {"worldRoot", (server / "world").string()},
      {"loader", "neoforge"},
      {"dimensions", json::Json::array({{{"dimensionId", "minecraft:overworld"}}})},
      {"runtime",
       {{"runtimeArtifact", "mods/veyra_pregen-neoforge-0.1.0.jar"},
        {"runtimeArtifactSha256", digest::sha256_hex(jar)}}},
  };
  // Has to come before any staging, which refuses a profile that is not registered.
  ASSERT_EQ(
      call("save_pregen_controller_document", {{"kind", "managed_world"}, {"documentId", "p1"}, {"document", profile}})
          .status,
      200);
  // Profile id and fingerprint repeat those of the profile saved above.
  json::Json job = {
      {"schema", "veyra-relief-lab.pregen-runtime-job.v2"},
      {"jobId", "job-1"},
      {"profileId", "p1"},
      {"profileFingerprint", digest::sha256_hex("level")},
      {"dimensionId", "minecraft:overworld"},
      {"operation", "generate"},
      {"stopServerOnComplete", false},
      {"resourceLimits", {{"maxWorkers", 2}, {"chunksPerTick", 8}, {"minTicksBetweenBatches", 1}}},
      {"chunks", json::Json::array({{{"x", 3}, {"z", -4}}})},
  };
  const fs::path job_file = server / "config" / "veyra_pregen" / "job.json";

  Reply no_job = call("stage_managed_pregen_job", {{"profileId", "p1"}});
  EXPECT_EQ(no_job.status, 422);
  EXPECT_EQ(no_job.body,
            "invalid args `job` for command `stage_managed_pregen_job`: "
            "command stage_managed_pregen_job missing required key job");
  // A copy is spoiled so that `job` stays good for the staging that must succeed; 300 is above the
  // limit of 256.
  json::Json too_many_workers = job;
  too_many_workers["resourceLimits"]["maxWorkers"] = 300;
  EXPECT_EQ(call("stage_managed_pregen_job", {{"profileId", "p1"}, {"job", too_many_workers}}).body,
            "runtime job resourceLimits.maxWorkers must be an integer from 1 to 256");
  EXPECT_EQ(call("stage_managed_pregen_job", {{"profileId", "p2"}, {"job", job}}).body,
            "managed world profile is not registered");
  // None of the three refusals may leave a job file behind, so this is checked before the good
  // staging writes one.
  EXPECT_FALSE(fs::exists(job_file));
  Reply staged = call("stage_managed_pregen_job", {{"profileId", "p1"}, {"job", job}});
  EXPECT_EQ(staged.status, 200);
  EXPECT_EQ(staged.body, json::Json(job_file.string()).dump());
  EXPECT_EQ(vrl::testing::read_json(job_file)["chunks"], job["chunks"]);

  Reply artifact = call("inspect_runtime_artifact",
                        {{"serverRoot", server.string()}, {"runtimeArtifact", "mods/veyra_pregen-neoforge-0.1.0.jar"}});
  EXPECT_EQ(artifact.status, 200);
  EXPECT_EQ(artifact.body, R"({"sha256":")" + digest::sha256_hex(jar) + "\"}");
  EXPECT_EQ(call("inspect_runtime_artifact", {{"serverRoot", "server"}, {"runtimeArtifact", "x.jar"}}).body,
            "server root must be absolute");
  // The path is refused for leaving the root through `..`, whether or not such a file exists.
  EXPECT_EQ(call("inspect_runtime_artifact", {{"serverRoot", server.string()}, {"runtimeArtifact", "../x.jar"}}).body,
            "managed runtime path escaped server root");

  // The path is quoted and escaped by the JSON writer because the replies below are compared as
  // whole text.
  const std::string eula_path = json::Json((server / "eula.txt").string()).dump();
  EXPECT_EQ(call("read_pregen_eula_state", {{"profileId", "p1"}}).body,
            R"({"accepted":false,"path":)" + eula_path + "}");
  // A false answer is refused before the profile is even loaded.
  Reply refused = call("accept_pregen_eula", {{"profileId", "not-registered"}, {"accepted", false}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "the Minecraft EULA must be accepted by the operator");
  EXPECT_EQ(
      call("accept_pregen_eula", {{"profileId", "p1"}, {"accepted", "yes"}}).body,
      "invalid args `accepted` for command `accept_pregen_eula`: invalid type: string \"yes\", expected a boolean");
  // Neither reading the state nor the two refusals may create the file; only the acceptance that
  // follows does.
  EXPECT_FALSE(fs::exists(server / "eula.txt"));
  EXPECT_EQ(call("accept_pregen_eula", {{"profileId", "p1"}, {"accepted", true}}).body,
            R"({"accepted":true,"path":)" + eula_path + "}");
  EXPECT_EQ(call("read_pregen_eula_state", {{"profileId", "p1"}}).body,
            R"({"accepted":true,"path":)" + eula_path + "}");

  // World, jar and artifact candidates are relative to the server root, the Java candidate is
  // absolute. The mod jar counts as an artifact and not as a server jar.
  EXPECT_EQ(call("inspect_pregen_server_folder", {{"serverRoot", server.string()}}).body,
            R"({"worldCandidates":["world"],"jarCandidates":["server.jar"],)"
            R"("artifactCandidates":["mods/veyra_pregen-neoforge-0.1.0.jar"],"javaCandidates":)" +
                json::Json::array({(home_.path() / "bin" / "java").string()}).dump() + "}");
  EXPECT_EQ(call("inspect_pregen_server_folder", {{"serverRoot", (server / "none").string()}}).body,
            "Server folder does not exist: " + (server / "none").string());
}

}  // namespace
}  // namespace vrl::app
