// The chunk commands through the running program, as the page calls them,
// on a copy of a real world registered as managed.
#include <signal.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/rejection.h"
#include "app/tests/running_program.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/chunks/chunk_coordinate.h"
#include "pregen/documents/tests/managed_world_fixture.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using testing::Address;
using testing::read_address;
using testing::RunningProgram;
using vrl::testing::read_file;
using vrl::testing::TempDir;

// Status 0 means that no HTTP response came at all; the tests expect 200 or 422, so it fails them.
struct Reply {
  int status = 0;
  std::string body;
};

// Where the registered world root leads: the world's own folder, or a link
// to the world kept on another disk, made by the user or by another user.
enum class WorldRoot { folder, own_link, another_users_link };

class ChunkProgram : public ::testing::Test {
 protected:
  // The program is started before the world is copied and before anything is registered, so this
  // first start has no managed world to look into. The initializers rely on the order of the
  // members: home_ must exist before program_, and program_ before address_.
  explicit ChunkProgram(WorldRoot root = WorldRoot::folder)
      : program_(std::make_unique<RunningProgram>(home_.path())), address_(read_address(*program_)) {
    fs::create_directories(world_.parent_path());
    // The copy goes to the place where the world really lies; in the link cases world_ stays free
    // for the link made below.
    const fs::path copy = root == WorldRoot::folder ? world_ : kept_elsewhere_;
    fs::create_directories(copy.parent_path());
    pregen::testing::writable_copy(vrl::testing::realdata_dir() / "worlds" / "gomc-1_18_1-world", copy);
    if (root != WorldRoot::folder) fs::create_directory_symlink(kept_elsewhere_, world_);
    // Only root can give a link away; elsewhere the test skips (SetUp).
    if (root == WorldRoot::another_users_link && ::geteuid() == 0) {
      // lchown changes the link itself. chown would follow it and give away the world folder,
      // leaving the link with its old owner.
      EXPECT_EQ(::lchown(world_.c_str(), kAnotherUser, kAnotherUser), 0);
    }
    for (const char* folder : {"region", "entities", "poi"}) {
      for (const auto& entry : fs::directory_iterator(world_ / folder)) {
        // Read through world_, so in the link cases through the link, as the program will reach
        // the files. Keys look like region/r.0.0.mca, the form in which the reset reply lists its
        // files.
        originals_[std::string(folder) + "/" + entry.path().filename().string()] = read_file(entry.path());
      }
    }
  }

  // The program started again in the same home, as a user would the next
  // day: what it says at its start.
  std::string warnings_of_a_second_start() {
    // The new program is constructed before the assignment destroys the old one, so without this
    // stop two programs would share the home for a while.
    program_->stop_with(SIGTERM);
    program_ = std::make_unique<RunningProgram>(home_.path());
    // Later calls must go to the new program, so its address and token replace the old ones.
    address_ = read_address(*program_);
    return program_->stderr_text();
  }

  // Sends one command with the program's token. A 422 is unpacked to its bare message, so the
  // tests compare plain text; other statuses keep their body as it came, which may be binary.
  Reply call(const std::string& command, const json::Json& args) {
    auto res = testing::post(address_, command, json::dump_compact(args), {{"X-VRL-Token", address_.token}});
    if (!res) return {};
    if (res->status == 422) {
      auto rejection = testing::rejection_of(res->body);
      EXPECT_EQ(rejection.kind, "failed") << res->body;
      return {res->status, rejection.message};
    }
    return {res->status, res->body};
  }

  // The page's registration: the identity it was told, the overworld.
  void register_world(const std::string& fingerprint) {
    // The world root is registered as it stands, without resolving a link, so the program meets
    // the link itself when it later works on the world. The document id below equals the
    // profileId, and the later calls use that id.
    const json::Json profile = {
        {"schema", "veyra-relief-lab.pregen-managed-world.v2"},
        {"profileId", "p1"},
        {"worldRoot", world_.string()},
        {"fingerprint", fingerprint},
        {"dimensions", json::Json::array({{{"dimensionId", "minecraft:overworld"},
                                           {"regionRoot", "region"},
                                           {"entityRoot", "entities"},
                                           {"poiRoot", "poi"}}})},
        {"protectionZones", json::Json::array()},
    };
    // On failure ASSERT leaves only this function. The test goes on, and its next command then
    // fails because the profile is missing.
    ASSERT_EQ(call("save_pregen_controller_document",
                   {{"kind", "managed_world"}, {"documentId", "p1"}, {"document", profile}})
                  .status,
              200);
  }

  // The rows of the reply's chunk presence encoding, as JSON objects.
  json::Json presence(const std::vector<std::pair<int, int>>& chunks) {
    // Asks for the given chunks and decodes the binary reply: two 4-byte numbers, the second being
    // the count n, then n x values, n z values and n flag bytes. For three chunks that is 35
    // bytes, with x from offset 8, z from 20 and flags from 32. The rows come back in the order of
    // the reply.
    json::Json list = json::Json::array();
    for (auto [x, z] : chunks) list.push_back({{"x", x}, {"z", z}});
    Reply reply = call("inspect_managed_world_chunks",
                       {{"profileId", "p1"}, {"dimensionId", "minecraft:overworld"}, {"chunks", list}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Reads a little-endian number from its highest byte down, so 03 00 00 00 gives 3. The cast to
    // unsigned char keeps a byte of 0x80 or more from being sign-extended into the bits above it.
    const auto u32 = [&](std::size_t at) {
      std::uint32_t value = 0;
      for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(reply.body[at + i]);
      return value;
    };
    const std::size_t n = reply.body.size() >= 8 ? u32(4) : 0;
    EXPECT_EQ(reply.body.size(), 8 + 9 * n);
    EXPECT_EQ(u32(0), 1u);
    json::Json rows = json::Json::array();
    // The size is tested again because EXPECT does not stop the function: with a wrong length, no
    // row is read past the end of the body.
    for (std::size_t i = 0; i < n && reply.body.size() == 8 + 9 * n; ++i) {
      // One bit for each kind of file: a flag byte of 5 means terrain and poi are present and
      // entities are not.
      const auto flags = static_cast<unsigned char>(reply.body[8 + 8 * n + i]);
      // Coordinates may be negative: 0xFFFFFFFF becomes -1 through the cast.
      rows.push_back({{"x", static_cast<std::int32_t>(u32(8 + 4 * i))},
                      {"z", static_cast<std::int32_t>(u32(8 + 4 * n + 4 * i))},
                      {"terrain", (flags & 1) != 0},
                      {"entities", (flags & 2) != 0},
                      {"poi", (flags & 4) != 0}});
    }
    return rows;
  }

  // Registers the real world, inspects it, resets chunks and restores them:
  // every file exact at each step.
  void inspect_reset_and_restore();

  // Where the program keeps the backup of one operation, under the profile's id and then the
  // operation's. It lies in the home's configuration folder, outside the world.
  fs::path package(const std::string& operation_id) const {
    return home_.path() / ".config" / "veyra.relief-lab" / "chunk-operations" / "p1" / operation_id;
  }

  // Used only when the tests run as root, so it merely has to differ from root's id.
  static constexpr uid_t kAnotherUser = 65534;
  // The order of these members matters. The paths and the program need the home first, and since
  // destruction runs backwards, the program is gone before its home is removed.
  TempDir home_;
  std::unique_ptr<RunningProgram> program_;
  Address address_;
  fs::path world_ = home_.path() / "saves" / "world";
  fs::path kept_elsewhere_ = home_.path() / "disk" / "world";
  std::map<std::string, std::string> originals_;
};

class ChunkProgramBehindOwnLink : public ChunkProgram {
 protected:
  ChunkProgramBehindOwnLink() : ChunkProgram(WorldRoot::own_link) {}
};

class ChunkProgramBehindAnotherUsersLink : public ChunkProgram {
 protected:
  ChunkProgramBehindAnotherUsersLink() : ChunkProgram(WorldRoot::another_users_link) {}
  void SetUp() override {
    // The constructor has already run and, without root, left a link owned by the tester. Skipping
    // here keeps the body from expecting a refusal that such a link would not get.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link that belongs to another user";
  }
};

TEST_F(ChunkProgram, InspectResetAndRestoreARealWorld) { inspect_reset_and_restore(); }

// The user keeps the world on another disk, saves/world a link to it: the
// world is reset and restored exactly as its own folder would be, and a
// later start has nothing to say about it.
TEST_F(ChunkProgramBehindOwnLink, InspectResetAndRestoreARealWorld) {
  inspect_reset_and_restore();
  // Comparing files through world_ would also succeed if the link had been replaced by a real
  // folder, so the link is checked by itself.
  EXPECT_TRUE(fs::is_symlink(world_));
  EXPECT_EQ(warnings_of_a_second_start(), "");
}

// A link of another user's at the registered root could be made to name any
// world: reset and restore refuse it by name, the world it names stays as it
// was, and each start says once that it could not look into the world.
TEST_F(ChunkProgramBehindAnotherUsersLink, ResetAndRestoreRefuseItAndAStartSaysSoOnce) {
  // Port 0 means that the program gave no address; the calls below would have nothing to talk to.
  ASSERT_GT(address_.port, 0);
  register_world(digest::sha256_hex(read_file(world_ / "level.dat")));
  // Taken after the registration, so any difference found later comes from the reset or the
  // restore.
  const auto before = vrl::testing::files_below(kept_elsewhere_);
  const std::string refusal = world_.string() +
                              " is a symbolic link that belongs to another user; refusing to follow it; register the "
                              "folder it points to instead";
  const json::Json ids = {{"profileId", "p1"}, {"dimensionId", "minecraft:overworld"}};
  json::Json reset_args = ids;
  reset_args["operationId"] = "reset-1";
  reset_args["chunks"] = *json::parse("[[0, 0]]");
  reset_args["protectionOverrideIds"] = json::Json::array();
  json::Json restore_args = ids;
  // No such operation was ever made. The answer still has to be about the link, so ownership must
  // be checked before the operation's manifest is looked for; in Refusals the same lack ends in a
  // manifest error.
  restore_args["operationId"] = "reset-1";
  for (const auto& [command, args] :
       {std::pair{"reset_managed_world_chunks", reset_args}, std::pair{"restore_managed_world_chunks", restore_args}}) {
    const Reply reply = call(command, args);
    EXPECT_EQ(reply.status, 422) << command;
    EXPECT_EQ(reply.body, refusal) << command;
  }
  EXPECT_EQ(vrl::testing::files_below(kept_elsewhere_), before);
  // The whole error output is compared, which shows that the warning comes once and that nothing
  // else is said.
  EXPECT_EQ(warnings_of_a_second_start(),
            "VRL could not look for interrupted swaps in managed world p1: " + refusal + "\n");
}

void ChunkProgram::inspect_reset_and_restore() {
  ASSERT_GT(address_.port, 0);
  const std::string fingerprint = digest::sha256_hex(read_file(world_ / "level.dat"));
  Reply identity = call("inspect_managed_world_root", {{"worldRoot", world_.string()}});
  ASSERT_EQ(identity.status, 200) << identity.body;
  // The seed travels as text: it is far above 2^53, so a JavaScript page reading it as a number
  // would lose its last digits.
  EXPECT_EQ(identity.body, R"({"fingerprint":")" + fingerprint + R"(","seed":"8611159317257361621"})");
  register_world(fingerprint);
  // An empty selection is valid for an inspection and gives the 8-byte header alone; a reset
  // refuses one.
  EXPECT_EQ(presence({}), json::Json::array());

  // Chunks of r.0.0, one given twice and one as [x, z].
  const json::Json chunks = json::Json::array({{{"x", 3}, {"z", 1}}, {{"x", 0}, {"z", 0}}, json::Json::array({3, 1})});
  // What the three entries above come down to once the duplicate of 3, 1 is dropped, in the order
  // in which the reply lists them.
  const std::vector<pregen::ChunkCoordinate> reset_set{{0, 0}, {3, 1}};
  // Chunk 4, 4 lies in the same region file but is not reset; it shows that its neighbours stay
  // untouched.
  const json::Json before = presence({{0, 0}, {3, 1}, {4, 4}});
  // If these chunks had no terrain to begin with, finding none after the reset would prove
  // nothing.
  ASSERT_TRUE(before[0]["terrain"].get<bool>() && before[1]["terrain"].get<bool>() && before[2]["terrain"].get<bool>());
  Reply reset = call("reset_managed_world_chunks", {{"profileId", "p1"},
                                                    {"dimensionId", "minecraft:overworld"},
                                                    {"operationId", "reset-1765700000000"},
                                                    {"chunks", chunks},
                                                    {"protectionOverrideIds", json::Json::array()}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  const json::Json answered = *json::parse(reset.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answered.items()) keys.push_back(key);
  // The keys are compared as a list, so their order in the reply is checked as well.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"schema", "operation_id", "chunks", "files", "sha256", "package_root",
                                      "profile_id", "dimension_id", "world_fingerprint", "protection_override_ids"}));
  const std::vector<std::string> files{"region/r.0.0.mca", "entities/r.0.0.mca", "poi/r.0.0.mca"};
  EXPECT_EQ(answered["files"], json::Json(files));
  EXPECT_EQ(answered["package_root"], package("reset-1765700000000").string());
  EXPECT_EQ(answered["world_fingerprint"], fingerprint);
  EXPECT_EQ(answered["chunks"], *json::parse(R"([{"x":0,"z":0},{"x":3,"z":1}])"));
  // Builds the expected file from the original: for each reset chunk only its 4-byte location and
  // 4-byte timestamp become zero. Chunk 3, 1 has index 3 + 1 * 32 = 35, so in the region format
  // these lie at bytes 140 and 4236. The chunk's data further on must stay as it was, and so must
  // the file's length.
  for (const auto& file : files) {
    std::string expected = originals_.at(file);
    for (auto chunk : reset_set) {
      for (std::size_t offset : {pregen::location_entry_offset(chunk), pregen::timestamp_entry_offset(chunk)}) {
        expected.replace(offset, 4, std::string(4, '\0'));
      }
    }
    EXPECT_EQ(read_file(world_ / file), expected) << file;
  }
  // The journal is compared byte for byte: two-space indent, sorted keys and no final newline. The
  // files stand in the order in which the reset lists them, and the state has to be completed by
  // the time the reply has come.
  EXPECT_EQ(read_file(package("reset-1765700000000") / "journal.json"),
            "{\n  \"completedFiles\": [\n    \"region/r.0.0.mca\",\n    \"entities/r.0.0.mca\",\n"
            "    \"poi/r.0.0.mca\"\n  ],\n  \"operationId\": \"reset-1765700000000\",\n"
            "  \"schema\": \"veyra-relief-lab.chunk-reset-journal.v1\",\n  \"state\": \"completed\"\n}");
  const json::Json after = presence({{0, 0}, {3, 1}, {4, 4}});
  EXPECT_EQ(after[0], *json::parse(R"({"x":0,"z":0,"terrain":false,"entities":false,"poi":false})"));
  // Rows follow the request, so index 2 is the untouched chunk 4, 4 in both replies.
  EXPECT_EQ(after[2], before[2]);

  Reply restored =
      call("restore_managed_world_chunks",
           {{"profileId", "p1"}, {"dimensionId", "minecraft:overworld"}, {"operationId", "reset-1765700000000"}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.body, "null");
  // Goes through every file recorded at the start, not just the three that were reset, so a
  // restore that disturbed another region would be caught.
  for (const auto& [file, bytes] : originals_) EXPECT_EQ(read_file(world_ / file), bytes) << file;

  // r.-1.0 has no poi file: nothing of it is backed up.
  Reply west = call("reset_managed_world_chunks", {{"profileId", "p1"},
                                                   {"dimensionId", "minecraft:overworld"},
                                                   {"operationId", "reset-2"},
                                                   {"chunks", *json::parse("[[-1, 0], [0, 0]]")},
                                                   {"protectionOverrideIds", json::Json::array()}});
  ASSERT_EQ(west.status, 200) << west.body;
  // Chunk -1 belongs to region -1, since the division by 32 rounds down, so this reset spans two
  // regions. The list goes by folder first and by region within it, and the absent poi file is
  // simply left out.
  EXPECT_EQ(json::parse(west.body)->at("files"),
            *json::parse(R"(["region/r.-1.0.mca","region/r.0.0.mca","entities/r.-1.0.mca",)"
                         R"("entities/r.0.0.mca","poi/r.0.0.mca"])"));
  EXPECT_FALSE(fs::exists(package("reset-2") / "poi" / "r.-1.0.mca"));
  // This restore names the second operation, while the package of the first still lies beside it:
  // the operation id alone decides which backup is put back.
  ASSERT_EQ(call("restore_managed_world_chunks",
                 {{"profileId", "p1"}, {"dimensionId", "minecraft:overworld"}, {"operationId", "reset-2"}})
                .body,
            "null");
  for (const auto& [file, bytes] : originals_) EXPECT_EQ(read_file(world_ / file), bytes) << file;
}

TEST_F(ChunkProgram, Refusals) {
  ASSERT_GT(address_.port, 0);
  register_world(digest::sha256_hex(read_file(world_ / "level.dat")));
  struct Case {
    const char* command;
    json::Json args;
    std::string message;
  };
  const json::Json ids = {{"profileId", "p1"}, {"dimensionId", "minecraft:overworld"}};
  // The first argument is taken by value, so ids stays unchanged from case to case; a key present
  // in both takes the value from more.
  auto with = [](json::Json args, const json::Json& more) {
    for (const auto& [key, value] : more.items()) args[key] = value;
    return args;
  };
  // Several cases have more than one flaw and so fix the order of the checks. The reset without
  // protectionOverrideIds also has no chunks, yet the missing key is reported. The restore in
  // minecraft:the_end names an operation that does not exist, yet the dimension is refused first.
  // An id such as ../p1 is refused for its form, before any manifest is reported missing.
  const Case cases[] = {
      {"inspect_managed_world_root", {{"worldRoot", "saves/world"}}, "world root must be absolute"},
      {"inspect_managed_world_root", json::Json::object(),
       "invalid args `worldRoot` for command `inspect_managed_world_root`: "
       "command inspect_managed_world_root missing required key worldRoot"},
      {"reset_managed_world_chunks", with(ids, {{"operationId", "op-1"}, {"chunks", json::Json::array()}}),
       "invalid args `protectionOverrideIds` for command `reset_managed_world_chunks`: "
       "command reset_managed_world_chunks missing required key protectionOverrideIds"},
      {"reset_managed_world_chunks",
       with(ids,
            {{"operationId", "op-1"}, {"chunks", json::Json::array()}, {"protectionOverrideIds", json::Json::array()}}),
       "chunk reset selection is empty"},
      {"reset_managed_world_chunks",
       with(ids, {{"operationId", "op.1"},
                  {"chunks", {{{"x", 1}, {"z", 1}}}},
                  {"protectionOverrideIds", json::Json::array()}}),
       "operation id must be path-safe"},
      {"inspect_managed_world_chunks", with(ids, {{"chunks", {{{"x", 1.5}, {"z", 1}}}}}),
       "invalid args `chunks` for command `inspect_managed_world_chunks`: invalid chunk coordinate"},
      {"inspect_managed_world_chunks",
       {{"profileId", "p2"}, {"dimensionId", "minecraft:overworld"}, {"chunks", json::Json::array()}},
       "managed world profile is not registered"},
      {"restore_managed_world_chunks", with(ids, {{"operationId", "../p1"}}), "operation id must be path-safe"},
      {"restore_managed_world_chunks", with(ids, {{"operationId", "op-1"}}),
       "could not read operations manifest: No such file or directory"},
      {"restore_managed_world_chunks",
       {{"profileId", "p1"}, {"dimensionId", "minecraft:the_end"}, {"operationId", "op-1"}},
       "managed dimension is not registered"},
  };
  for (const auto& c : cases) {
    // The loop shares its expectations among all cases, so the trace names the command and
    // arguments that a failure belongs to.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    Reply reply = call(c.command, c.args);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body, c.message);
  }
  // Both a refused reset and the refused restores used op-1; none of them may leave a folder
  // behind for it.
  EXPECT_FALSE(fs::exists(package("op-1")));
}

}  // namespace
}  // namespace vrl::app
