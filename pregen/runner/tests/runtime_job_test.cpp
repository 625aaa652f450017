/*
 * Checks that a pregeneration job is validated against its managed profile and then written as the
 * server's job file. Each refusal test starts from a valid fixture, changes one thing, calls
 * write_runtime_job and compares the exact message, then makes sure no config folder appeared. The
 * first table alters the job and the second alters the profile or the files on disk. The remaining
 * tests pin the exact bytes of written JSON, the replacement of an earlier file, and the hashing
 * of the mod jar on which the profile's digest check depends.
 */
#include "pregen/runner/runtime_job.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "platform/digest.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/runner/runtime_artifact.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;
using testing::write_file;
using vrl::testing::read_file;

// Dereferences the result without a check, so it is meant for literals known to be valid JSON.
json::Json parse(const std::string& text) { return *json::parse(text); }

// Lists a folder's direct entries, so a leftover temporary file beside the expected one shows up
// as an extra name.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Every refusal comes before anything is written.
TEST(RuntimeJob, RefusedJobsWriteNothing) {
  struct Case {
    const char* what;
    // Edits the valid job in place. It may also replace the whole document, as the array and
    // string rows do.
    std::function<void(json::Json&)> change;
    std::string message;
  };
  // The refusal names the chunk by its zero-based index, so a bad second entry reads "runtime job
  // chunk 1" followed by this text.
  const std::string chunk_message = " must be {x, z} of 32-bit integers";
  // Limits are tried just outside their ranges: 0 and 257 for workers, 1025 for chunks per tick,
  // -1 and 1201 for ticks. A number must be a JSON integer, so 4.0 and 1.0 are refused although
  // they are whole. A chunk holds exactly x and z: a missing or extra key fails, and so does
  // 2147483648, one more than a signed 32-bit integer can hold.
  const std::vector<Case> cases = {
      {"empty chunks", [](json::Json& j) { j["chunks"] = json::Json::array(); }, "runtime job chunks are empty"},
      {"object chunks", [](json::Json& j) { j["chunks"] = parse(R"({"x":0,"z":0})"); }, "runtime job chunks are empty"},
      {"array job", [](json::Json& j) { j = json::Json::array({1}); }, "unsupported runtime job schema"},
      {"string job", [](json::Json& j) { j = "job"; }, "unsupported runtime job schema"},
      {"schema with a blank", [](json::Json& j) { j["schema"] = "veyra-relief-lab.pregen-runtime-job.v2 "; },
       "unsupported runtime job schema"},
      {"capital G", [](json::Json& j) { j["operation"] = "Generate"; }, "server runtime accepts generate-only jobs"},
      {"other profile", [](json::Json& j) { j["profileId"] = "p2"; },
       "runtime job profileId does not match managed profile"},
      {"profile id absent", [](json::Json& j) { j.erase("profileId"); },
       "runtime job profileId does not match managed profile"},
      {"other fingerprint", [](json::Json& j) { j["profileFingerprint"] = std::string(64, '0'); },
       "runtime job profileFingerprint does not match managed profile"},
      {"no dimension", [](json::Json& j) { j.erase("dimensionId"); }, "runtime dimension missing"},
      {"unmanaged dimension", [](json::Json& j) { j["dimensionId"] = "minecraft:the_end"; },
       "runtime job dimension is not managed"},
      {"no limits", [](json::Json& j) { j.erase("resourceLimits"); }, "runtime job resourceLimits missing"},
      {"workers 0", [](json::Json& j) { j["resourceLimits"]["maxWorkers"] = 0; },
       "runtime job resourceLimits.maxWorkers must be an integer from 1 to 256"},
      {"workers 257", [](json::Json& j) { j["resourceLimits"]["maxWorkers"] = 257; },
       "runtime job resourceLimits.maxWorkers must be an integer from 1 to 256"},
      {"workers 4.0", [](json::Json& j) { j["resourceLimits"]["maxWorkers"] = 4.0; },
       "runtime job resourceLimits.maxWorkers must be an integer from 1 to 256"},
      {"workers text", [](json::Json& j) { j["resourceLimits"]["maxWorkers"] = "4"; },
       "runtime job resourceLimits.maxWorkers must be an integer from 1 to 256"},
      {"chunks per tick 1025", [](json::Json& j) { j["resourceLimits"]["chunksPerTick"] = 1025; },
       "runtime job resourceLimits.chunksPerTick must be an integer from 1 to 1024"},
      {"ticks -1", [](json::Json& j) { j["resourceLimits"]["minTicksBetweenBatches"] = -1; },
       "runtime job resourceLimits.minTicksBetweenBatches must be an integer from 0 to 1200"},
      {"ticks 1201", [](json::Json& j) { j["resourceLimits"]["minTicksBetweenBatches"] = 1201; },
       "runtime job resourceLimits.minTicksBetweenBatches must be an integer from 0 to 1200"},
      {"chunk without z", [](json::Json& j) { j["chunks"][1] = parse(R"({"x":1})"); },
       "runtime job chunk 1" + chunk_message},
      {"chunk with y", [](json::Json& j) { j["chunks"][0] = parse(R"({"x":1,"y":2,"z":3})"); },
       "runtime job chunk 0" + chunk_message},
      {"chunk beyond 32 bits", [](json::Json& j) { j["chunks"][1] = parse(R"({"x":2147483648,"z":0})"); },
       "runtime job chunk 1" + chunk_message},
      {"chunk float", [](json::Json& j) { j["chunks"][1] = parse(R"({"x":1.0,"z":0})"); },
       "runtime job chunk 1" + chunk_message},
      {"chunk array", [](json::Json& j) { j["chunks"][0] = parse("[1,2]"); }, "runtime job chunk 0" + chunk_message},
  };
  for (const auto& c : cases) {
    // A new fixture per row keeps the config check meaningful, since a folder left by another row
    // would make it fail.
    ManagedWorldFixture fixture;
    json::Json job = fixture.job();
    c.change(job);
    auto staged = write_runtime_job(fixture.app, "p1", job);
    ASSERT_FALSE(staged) << c.what;
    EXPECT_EQ(staged.error(), c.message) << c.what;
    // The whole folder is checked, not just the job file, so a refusal that had already created
    // directories would be caught.
    EXPECT_FALSE(fs::exists(fixture.server / "config")) << c.what;
  }
}

TEST(RuntimeJob, ProfileAndArtifactRefusals) {
  struct Case {
    const char* what;
    // Gets the whole fixture, because some rows must change files on disk as well as the profile.
    // The change stays in memory until the loop saves it.
    std::function<void(ManagedWorldFixture&)> change;
    std::string message;  // empty: staged
  };
  // The rows cover the artifact, then the required profile fields, then where the world may lie. A
  // world is accepted at or below the server root, or elsewhere when the profile marks it
  // external, but even an external world may not contain the server.
  const std::vector<Case> cases = {
      {"upper-case digest",
       [](ManagedWorldFixture& f) {
         // The digest is the same value in capitals and the jar is untouched, so this mismatch
         // shows that the comparison is case-sensitive.
         std::string digest = f.profile["runtime"]["runtimeArtifactSha256"];
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.profile["runtime"]["runtimeArtifactSha256"] = digest;
       },
       "managed runtime artifact checksum mismatch"},
      {"Forge jar under neoforge",
       [](ManagedWorldFixture& f) {
         // The jar really exists under the name the profile gives, so the refusal comes from the
         // loader part of the file name and not from a missing file.
         write_file(f.server / "mods" / "veyra_pregen-forge-0.1.0.jar", testing::kJarBytes);
         f.profile["runtime"]["runtimeArtifact"] = "mods/veyra_pregen-forge-0.1.0.jar";
       },
       "runtime artifact is incompatible; expected veyra_pregen-neoforge-0.1.0.jar"},
      {"artifact with ..", [](ManagedWorldFixture& f) { f.profile["runtime"]["runtimeArtifact"] = "../mods/x.jar"; },
       "managed runtime path escaped server root"},
      {"artifact with a backslash",
       [](ManagedWorldFixture& f) { f.profile["runtime"]["runtimeArtifact"] = "\\mods\\x.jar"; },
       "managed runtime path escaped server root"},
      {"artifact with a drive",
       [](ManagedWorldFixture& f) { f.profile["runtime"]["runtimeArtifact"] = "C:mods/x.jar"; },
       "managed runtime path escaped server root"},
      {"absolute artifact", [](ManagedWorldFixture& f) { f.profile["runtime"]["runtimeArtifact"] = "/tmp/x.jar"; },
       "managed runtime path escaped server root"},
      {"jar missing", [](ManagedWorldFixture& f) { fs::remove(f.server / "mods" / "veyra_pregen-neoforge-0.1.0.jar"); },
       "managed runtime artifact is missing"},
      {"loader case", [](ManagedWorldFixture& f) { f.profile["loader"] = "NeoForge"; }, "unsupported managed loader"},
      {"no runtime", [](ManagedWorldFixture& f) { f.profile.erase("runtime"); }, "managed runtime missing"},
      {"blank digest", [](ManagedWorldFixture& f) { f.profile["runtime"]["runtimeArtifactSha256"] = " "; },
       "managed runtimeArtifactSha256 missing"},
      {"blank server root", [](ManagedWorldFixture& f) { f.profile["serverRoot"] = " \t"; },
       "managed serverRoot missing"},
      {"relative server root", [](ManagedWorldFixture& f) { f.profile["serverRoot"] = "server"; },
       "managed roots must be absolute"},
      {"world equal to the server root",
       [](ManagedWorldFixture& f) {
         // The level.dat makes the server root itself a plausible world folder; this row must be
         // staged.
         write_file(f.server / "level.dat", "level data");
         f.profile["worldRoot"] = f.server.string();
       },
       ""},
      {"world beside the server",
       [](ManagedWorldFixture& f) {
         // The world is given a level.dat here so that its location is the only thing left to
         // refuse.
         write_file(f.dir.path() / "beside" / "level.dat", "level data");
         f.profile["worldRoot"] = (f.dir.path() / "beside").string();
       },
       "managed world must stay under the server root unless the profile marks it external"},
      {"externalWorld as a string",
       [](ManagedWorldFixture& f) {
         write_file(f.dir.path() / "beside" / "level.dat", "level data");
         f.profile["worldRoot"] = (f.dir.path() / "beside").string();
         // Only the JSON boolean true marks a world as external. The string "true" counts as
         // unmarked, so the ordinary location rule applies.
         f.profile["externalWorld"] = "true";
       },
       "managed world must stay under the server root unless the profile marks it external"},
      {"external world",
       [](ManagedWorldFixture& f) {
         write_file(f.dir.path() / "beside" / "level.dat", "level data");
         f.profile["worldRoot"] = (f.dir.path() / "beside").string();
         // Same folder as in the two rows before, now with a real boolean, and the job is staged.
         f.profile["externalWorld"] = true;
       },
       ""},
      {"external world holding the server",
       [](ManagedWorldFixture& f) {
         write_file(f.dir.path() / "level.dat", "level data");
         // The fixture's top folder holds the server, so the external mark does not help: the
         // world would enclose the server root.
         f.profile["worldRoot"] = f.dir.path().string();
         f.profile["externalWorld"] = true;
       },
       "external managed world must not contain the server root"},
      {"world leaving the server through ..",
       [](ManagedWorldFixture& f) {
         write_file(f.dir.path() / "beside" / "level.dat", "level data");
         // As text this path begins with the server root, yet it leads to the sibling folder. A
         // plain prefix comparison would let it through, so the dots must be resolved first.
         f.profile["worldRoot"] = (f.server / ".." / "beside").string();
       },
       "managed world must stay under the server root unless the profile marks it external"},
  };
  for (const auto& c : cases) {
    ManagedWorldFixture fixture;
    c.change(fixture);
    // Saving has to come between the change and the staging: write_runtime_job receives only the
    // app and the profile id, so it cannot see edits that exist just in the fixture's memory.
    fixture.save();
    auto staged = write_runtime_job(fixture.app, "p1", fixture.job());
    // Rows with an empty message must be staged. They guard against rules that have become too
    // strict.
    if (c.message.empty()) {
      EXPECT_TRUE(staged) << c.what << ": " << staged.error();
    } else {
      ASSERT_FALSE(staged) << c.what;
      EXPECT_EQ(staged.error(), c.message) << c.what;
      EXPECT_FALSE(fs::exists(fixture.server / "config")) << c.what;
    }
  }
  ManagedWorldFixture fixture;
  // The job is valid here, but no profile has this id, so the lookup itself fails.
  EXPECT_EQ(write_runtime_job(fixture.app, "p2", fixture.job()).error(), "managed world profile is not registered");
}

TEST(RuntimeJob, StagedFileIsTheJobSortedWithoutFinalLineFeed) {
  ManagedWorldFixture fixture;
  json::Json job = fixture.job();
  // A key the validation does not know is kept in the file, and its nested keys are sorted too: b
  // before a goes in, a before b comes out.
  job["zExtra"] = parse(R"({"b":1,"a":2.5})");
  // These are the upper ends of the three ranges and must pass; the refusal table tries 257, 1025
  // and 1201, each one higher.
  job["resourceLimits"] = parse(R"({"minTicksBetweenBatches":1200,"maxWorkers":256,"chunksPerTick":1024})");
  // The largest and smallest signed 32-bit values are valid coordinates, and z is given before x
  // so that the sorting shows.
  job["chunks"] = parse(R"([{"z":-2147483648,"x":2147483647}])");
  auto staged = write_runtime_job(fixture.app, "p1", job);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(*staged, fixture.job_file());
  const std::string fingerprint = fixture.profile["fingerprint"];
  // The expected text is compared byte for byte: two-space indentation, keys in alphabetical order
  // at each level, and no line feed after the last brace.
  EXPECT_EQ(read_file(*staged),
            "{\n"
            "  \"chunks\": [\n"
            "    {\n"
            "      \"x\": 2147483647,\n"
            "      \"z\": -2147483648\n"
            "    }\n"
            "  ],\n"
            "  \"dimensionId\": \"minecraft:overworld\",\n"
            "  \"jobId\": \"job-1\",\n"
            "  \"operation\": \"generate\",\n"
            "  \"profileFingerprint\": \"" +
                fingerprint +
                "\",\n"
                "  \"profileId\": \"p1\",\n"
                "  \"resourceLimits\": {\n"
                "    \"chunksPerTick\": 1024,\n"
                "    \"maxWorkers\": 256,\n"
                "    \"minTicksBetweenBatches\": 1200\n"
                "  },\n"
                "  \"schema\": \"veyra-relief-lab.pregen-runtime-job.v2\",\n"
                "  \"stopServerOnComplete\": false,\n"
                "  \"zExtra\": {\n"
                "    \"a\": 2.5,\n"
                "    \"b\": 1\n"
                "  }\n"
                "}");
  // Staging twice keeps the second job and leaves no sibling.
  json::Json second = fixture.job();
  second["jobId"] = "job-2";
  ASSERT_TRUE(write_runtime_job(fixture.app, "p1", second));
  // Exactly one name may remain, so the second write must have replaced job.json and cleaned up
  // whatever it used on the way.
  EXPECT_EQ(names_in(fixture.job_file().parent_path()), std::set<std::string>{"job.json"});
  EXPECT_EQ(vrl::testing::read_json(fixture.job_file())["jobId"], "job-2");
}

TEST(RuntimeJob, ControlFileWriteReplacesTheWholeFile) {
  ManagedWorldFixture fixture;
  const fs::path control = fixture.server / "control.json";
  // The writer takes an opened folder and a file name in it, not a full path, so the folder has to
  // be opened first.
  auto server = shell::HeldFolder::open(fixture.server);
  ASSERT_TRUE(server);
  ASSERT_TRUE(write_json_atomically(*server, "control.json", parse(R"({"jobId":"j","command":"pause"})")));
  ASSERT_TRUE(write_json_atomically(*server, "control.json", parse(R"({"jobId":"j","command":"resume"})")));
  // Only the second document is left, with command sorted before jobId although the input had them
  // the other way round.
  EXPECT_EQ(read_file(control), "{\n  \"command\": \"resume\",\n  \"jobId\": \"j\"\n}");
}

TEST(RuntimeArtifact, InspectionHashesTheWholeFile) {
  ManagedWorldFixture fixture;
  write_file(fixture.server / "empty.jar", "");
  // An empty jar is still a readable file, so it yields a digest and not an error.
  EXPECT_EQ(inspect_runtime_artifact_job(fixture.server / "empty.jar").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The expected value is computed from the fixture's jar contents, so it follows when those bytes
  // change.
  EXPECT_EQ(inspect_runtime_artifact_job(fixture.server / "mods" / "veyra_pregen-neoforge-0.1.0.jar").value(),
            digest::sha256_hex(testing::kJarBytes));
  auto missing = inspect_runtime_artifact_job(fixture.server / "none.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "could not read runtime artifact: No such file or directory");
  // Callers can tell an absent jar from other read failures by this kind, without parsing the
  // message.
  EXPECT_EQ(missing.error().kind, FailureKind::missing_file);
  // A jar that is there but cannot be read is not missing.
  fs::create_directories(fixture.server / "folder.jar");
  // A folder can be found at the path but not read as a file, hence the general failure kind.
  EXPECT_EQ(inspect_runtime_artifact_job(fixture.server / "folder.jar").error().kind, FailureKind::failed);
}

}  // namespace
}  // namespace vrl::pregen
