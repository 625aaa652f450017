// The source profile commands through the running program, as the page
// calls them, in a private home; the pickers answer through a fake zenity.
#include <httplib.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/rejection.h"
#include "app/tests/running_program.h"
#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/shell/test_support/fake_zenity.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"
#include "platform/test_support/zip_fixture.h"

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Address;
using testing::read_address;
using testing::RunningProgram;
using vrl::testing::FakeZenity;
using vrl::testing::TempDir;
using vrl::testing::write_zip;
using vrl::testing::write_zip_of_folder;

// The defaults, status 0 and an empty body, stand for a request that got no HTTP response, so a
// lost connection shows up as a wrong status in the comparing test.
struct Reply {
  int status = 0;
  std::string body;
};

// Biome file packed into the test JARs under worldgen/biome; the summary test expects it to be
// counted as exactly one biome.
const std::string kBiome = R"({"temperature":0.5,"downfall":0.5,"has_precipitation":true,"effects":{}})";

// Gives each test its own home folder, fake zenity and running program, so cached summaries and
// staged archives cannot pass from one test to the next. Tests set the fake's next answer, send a
// command with call, then look at the reply and at the files under the home.
class SourceProfileProgram : public ::testing::Test {
 protected:
  // The program gets the fake's environment entries so that it finds this zenity. A DISPLAY value
  // is needed too, because a picker refuses to open when neither DISPLAY nor WAYLAND_DISPLAY is
  // set; the fake stands in for the dialog, so the tests look at no screen.
  SourceProfileProgram()
      : zenity_(home_.path() / "fake-bin"),
        program_(home_.path(), {}, {zenity_.env_path(), zenity_.env_dir(), "DISPLAY=:77"}),
        address_(read_address(program_)) {}

  // Posts the arguments as compact JSON with the token the program announced. A 422 reply is
  // unwrapped to its message, so tests compare plain text; with another status the raw body is
  // kept, which is why a string result is compared in its quoted JSON form.
  Reply call(const std::string& command, const json::Json& args) {
    auto res = testing::post(address_, command, json::dump_compact(args), {{"X-VRL-Token", address_.token}});
    if (!res) return {};
    if (res->status == 422) {
      auto rejection = testing::rejection_of(res->body);
      // A non-fatal check, since gtest's ASSERT macros need a function that returns void. The
      // message is still returned, so the caller's own comparison runs as well.
      EXPECT_EQ(rejection.kind, "failed") << res->body;
      return {res->status, rejection.message};
    }
    return {res->status, res->body};
  }

  // Where staged archives are expected, in the mods and datapacks folders below it; it may be
  // missing before the first staging and after a clear.
  fs::path collection() const { return home_.path() / ".config" / "veyra.relief-lab" / "imported-sources"; }
  // Folder of the cached summaries, kept apart from the collection, with one JSON file per profile
  // path.
  fs::path cache() const { return home_.path() / ".local" / "share" / "veyra.relief-lab" / "source-profile-summaries"; }

  // Sorted names of the collection's files, "mods/a.jar" style.
  std::vector<std::string> collection_files() const {
    std::vector<std::string> names;
    // recursive_directory_iterator throws on a missing folder, so a collection that does not exist
    // is reported as an empty list.
    if (!fs::exists(collection())) return names;
    for (const auto& item : fs::recursive_directory_iterator(collection())) {
      if (item.is_regular_file()) names.push_back(item.path().lexically_relative(collection()).generic_string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list. By
    // this order "datapacks/b.ZIP" comes before "mods/a.jar".
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these four members matters: each is built from the ones above it, as the fake
  // lives inside the home, the program needs the fake's environment and the address is read from
  // the program. Destruction runs the other way, so the program goes before the files it uses.
  TempDir home_;
  FakeZenity zenity_;
  RunningProgram program_;
  Address address_;
};

TEST_F(SourceProfileProgram, SummaryComesThroughTheCache) {
  // Ends the test here when no usable port was read, as every later call would only fail for that
  // same reason.
  ASSERT_GT(address_.port, 0);
  const fs::path instance = home_.path() / "instance";
  write_zip(instance / "mods" / "a.jar", {{"data/alpha/worldgen/biome/glade.json", kBiome}});

  Reply first = call("load_source_profile_summary", {{"profilePath", instance.string()}});
  ASSERT_EQ(first.status, 200) << first.body;
  auto summary = json::parse(first.body);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ((*summary)["schema"], "veyra-relief-lab-next.source-profile-summary.v1");
  // A source key is the kind of archive, a colon and the path relative to the profile. Other
  // commands take these keys back in selectedSourceKeys, so a change of format has to reach them
  // too.
  EXPECT_EQ((*summary)["previewSources"][0]["key"], "mod_jar:mods/a.jar");
  EXPECT_EQ((*summary)["inventory"]["biomes"], 1);
  // The cache file is named by the MD5 of the canonical path, so the test has to resolve links as
  // well: a temporary folder reached through a link would otherwise give another digest.
  const fs::path cache_file = cache() / (digest::md5_hex(fs::canonical(instance).string()) + ".json");
  EXPECT_TRUE(fs::exists(cache_file));

  // The second load is the cached summary, byte for byte.
  EXPECT_EQ(call("load_source_profile_summary", {{"profilePath", instance.string()}}).body, first.body);

  // The refusal quotes the path as it was sent. It cannot be the canonical form, since
  // fs::canonical fails for a path that does not exist.
  Reply missing = call("load_source_profile_summary", {{"profilePath", (home_.path() / "nowhere").string()}});
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body, "Profile path does not exist: " + (home_.path() / "nowhere").string());
  // A missing argument is refused with the same 422 status, but its text names both the argument
  // and the command.
  Reply no_path = call("load_source_profile_summary", json::Json::object());
  EXPECT_EQ(no_path.body,
            "invalid args `profilePath` for command `load_source_profile_summary`: "
            "command load_source_profile_summary missing required key profilePath");
}

// A path that offers nothing to preview is refused with what was found
// there, also when its empty summary is already cached.
TEST_F(SourceProfileProgram, APathWithNothingToPreviewIsRefused) {
  // An existing, readable file without an archive extension: the refusal has to say what kinds of
  // path are accepted and must not quote anything of the content.
  const fs::path passwd = home_.path() / "passwd";
  vrl::testing::write_text(passwd, "root:x:0:0:root:/root:/bin/bash\n");
  const fs::path empty = home_.path() / "empty";
  fs::create_directories(empty);
  // The second round sends the same two requests again, so a refusal that follows an earlier one
  // must have the same status and the same text.
  for (int round = 0; round < 2; ++round) {
    Reply file = call("load_source_profile_summary", {{"profilePath", passwd.string()}});
    EXPECT_EQ(file.status, 422);
    EXPECT_EQ(file.body, passwd.string() +
                             " is a file but neither a mod JAR (.jar) nor a datapack ZIP (.zip); a source profile is "
                             "an instance or modpack folder, a mods folder, a mod JAR or a datapack ZIP.");
    Reply folder = call("load_source_profile_summary", {{"profilePath", empty.string()}});
    EXPECT_EQ(folder.status, 422);
    // The text names both places that were searched and adds why each gave nothing, here that the
    // folder is missing, so a user can see which layout is expected.
    EXPECT_EQ(folder.body, empty.string() + " holds no mod JARs or datapack ZIPs where a profile keeps them: mods in " +
                               empty.string() + "/mods (no such folder), datapacks in " + empty.string() +
                               "/datapacks (no such folder).");
  }
}

// Follows one datapack from profile to terrain: build the stack, set it as the preview under a
// revision, sample a tile. Doing this with the mode off and then on shows that the flag changes
// the heights and is not merely echoed in the payload.
TEST_F(SourceProfileProgram, StackCarriesTheAskedMdfModeAndOceaniaSamplesOnlyWithIt) {
  ASSERT_GT(address_.port, 0);
  const fs::path world = home_.path() / "world";
  write_zip_of_folder(world / "datapacks" / "oceania.zip", vrl::testing::realdata_dir() / "datapacks" / "oceania");
  // The mode is left out on purpose; the first call below needs it missing, and the later ones
  // fill it in on this same object.
  json::Json args = {{"profilePath", world.string()},
                     {"selectedSourceKeys", json::Json::array({"datapack_zip:datapacks/oceania.zip"})},
                     {"seed", "12345"},
                     {"dimension", "minecraft:overworld"},
                     {"minecraftVersion", "1_21_1"}};

  Reply no_mode = call("load_source_profile_preview_stack", args);
  EXPECT_EQ(no_mode.status, 422);
  EXPECT_EQ(no_mode.body,
            "invalid args `mdfMode` for command `load_source_profile_preview_stack`: "
            "command load_source_profile_preview_stack missing required key mdfMode");
  // The text "true" is not converted to a boolean. The loop below overwrites this value with a
  // real one before the next request.
  args["mdfMode"] = "true";
  EXPECT_EQ(call("load_source_profile_preview_stack", args).body,
            "invalid args `mdfMode` for command `load_source_profile_preview_stack`: "
            "invalid type: string \"true\", expected a boolean");

  // Counts up once per pass, giving "oceania:1" and then "oceania:2", so each tile is asked for
  // under the revision of the stack set just before it.
  int revision = 0;
  std::vector<std::string> tiles;
  // Off comes first, so tiles[0] is the terrain without the mode and tiles[1] the terrain with it.
  for (bool mdf : {false, true}) {
    SCOPED_TRACE(mdf);
    args["mdfMode"] = mdf;
    Reply stack = call("load_source_profile_preview_stack", args);
    ASSERT_EQ(stack.status, 200) << stack.body;
    auto payload = json::parse(stack.body);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ((*payload)["mdfMode"], mdf);
    // The path comes back as it was sent, not in canonical form.
    EXPECT_EQ((*payload)["sourceProfilePath"], world.string());
    EXPECT_EQ((*payload)["selectedSourceKeys"], args["selectedSourceKeys"]);
    // Off, the stack names the functions whose moredfs kinds read as zero; on, it has nothing to say.
    std::vector<std::string> mdf_warnings;
    for (const auto& warning : (*payload)["warnings"]) {
      const auto text = warning.get<std::string>();
      // Only the warnings about moredfs kinds are collected; the stack may carry other warnings in
      // either mode without failing the test.
      if (text.find("More Density Functions kinds (moredfs:)") != std::string::npos) mdf_warnings.push_back(text);
    }
    if (mdf) {
      EXPECT_TRUE(mdf_warnings.empty());
    } else {
      // Fatal, because the next lines index the first warning. There must be a single one, which
      // names the function concerned and tells the user where to turn the mode on.
      ASSERT_EQ(mdf_warnings.size(), 1u);
      EXPECT_NE(mdf_warnings[0].find("minecraft:overworld/continents"), std::string::npos) << mdf_warnings[0];
      EXPECT_NE(mdf_warnings[0].find("Turn MDF Mode on in the Tuning workspace"), std::string::npos);
    }

    const std::string rev = "oceania:" + std::to_string(++revision);
    // The stack's reply is handed on unparsed as a string, so payloadJson holds JSON text inside
    // the JSON arguments. This also checks that one command accepts what the other produced.
    ASSERT_EQ(call("set_preview_stack", {{"revision", rev}, {"payloadJson", stack.body}}).status, 200);
    // The tile starts at 0, 0 and reaches to x 16; no maxZ is sent. Both passes use the same area
    // and tile size, so a difference between the replies comes from the stack.
    Reply tile =
        call("sample_preview_tile", {{"revision", rev}, {"minX", 0.0}, {"minZ", 0.0}, {"maxX", 16.0}, {"tileSize", 4}});
    EXPECT_EQ(tile.status, 200) << tile.body;
    tiles.push_back(tile.body);
  }
  // Its continents are a moredfs:radius function, read as such only with the
  // mode on (off, an unknown kind reads as zero): the terrain differs.
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_NE(tiles[0], tiles[1]);
}

// The smoke command builds and samples a stack in one request, so the test needs no revision and
// no separate tile call.
TEST_F(SourceProfileProgram, SmokeReport) {
  ASSERT_GT(address_.port, 0);
  const fs::path world = home_.path() / "world";
  write_zip_of_folder(world / "datapacks" / "deeper-oceans.zip",
                      vrl::testing::realdata_dir() / "datapacks" / "deeper-oceans");
  // No source key is selected and no mdfMode is sent; neither stops this command, whereas the
  // preview stack command requires mdfMode.
  json::Json args = {{"profilePath", world.string()},
                     {"selectedSourceKeys", json::Json::array()},
                     {"seed", "0"},
                     {"dimension", "minecraft:overworld"},
                     {"tileSize", 4}};
  Reply report = call("smoke_source_profile_preview_stack", args);
  ASSERT_EQ(report.status, 200) << report.body;
  auto parsed = json::parse(report.body);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)["schema"], "veyra-relief-lab-next.profile-preview-smoke.v1");
  EXPECT_EQ((*parsed)["sampledCells"], 49);
  // Equal to the number of sampled cells, so no cell gave an infinite or NaN surface.
  EXPECT_EQ((*parsed)["finiteSurfaceSamples"], 49);

  // 0 and 257 lie just outside the accepted range of 1 to 256. 1.5 fails earlier, while the
  // arguments are read, so its text has the "invalid args" form and the range errors do not.
  struct Case {
    json::Json tile_size;
    std::string message;
  } cases[] = {
      {0, "tile_size must be positive"},
      {257, "tile_size must be <= 256"},
      {1.5,
       "invalid args `tileSize` for command `smoke_source_profile_preview_stack`: "
       "invalid type: floating point `1.5`, expected i32"},
  };
  for (const auto& c : cases) {
    // Only the tile size changes between cases; the other arguments are those that just gave a
    // good report, so the refusal can have no other cause.
    args["tileSize"] = c.tile_size;
    Reply refused = call("smoke_source_profile_preview_stack", args);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body, c.message);
  }
}

// The steps build on each other: each staging starts from the collection the step before left
// behind, so they cannot be reordered without changing the expected file lists.
TEST_F(SourceProfileProgram, StagingAndClearingTheCollection) {
  ASSERT_GT(address_.port, 0);
  const fs::path picked = home_.path() / "picked";
  write_zip(picked / "a.jar", {{"data/alpha/worldgen/biome/glade.json", kBiome}});
  // The upper-case extension checks that archive types are told apart without regard to case and
  // that the file keeps its name: it is later expected as "datapacks/b.ZIP".
  write_zip(picked / "b.ZIP", {{"pack.mcmeta", "{}"}});
  // Two JARs, of which only m2 is selected later; m1 must then stay out of the collection.
  const fs::path modpack = home_.path() / "modpack";
  write_zip(modpack / "mods" / "m1.jar", {{"pack.mcmeta", "{}"}});
  write_zip(modpack / "mods" / "m2.jar", {{"pack.mcmeta", "{}"}});
  // Held as a JSON value because the command answers the collection's path as a JSON string; dump
  // gives the same quotes and escapes as the reply.
  const json::Json root_text = collection().string();

  // A null profile path is accepted and means there is no current profile to take sources from;
  // the added archive alone makes up the collection.
  Reply first = call("stage_source_archive_collection", {{"currentProfilePath", nullptr},
                                                         {"selectedSourceKeys", json::Json::array()},
                                                         {"addedArchivePath", (picked / "a.jar").string()}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, root_text.dump());
  EXPECT_EQ(collection_files(), (std::vector<std::string>{"mods/a.jar"}));

  // With the collection current, the added archive joins it.
  Reply grown = call("stage_source_archive_collection", {{"currentProfilePath", collection().string()},
                                                         {"selectedSourceKeys", json::Json::array()},
                                                         {"addedArchivePath", (picked / "b.ZIP").string()}});
  EXPECT_EQ(grown.body, root_text.dump());
  EXPECT_EQ(collection_files(), (std::vector<std::string>{"datapacks/b.ZIP", "mods/a.jar"}));

  // Another profile current: its selected sources and the added archive, nothing older.
  Reply rebuilt =
      call("stage_source_archive_collection", {{"currentProfilePath", modpack.string()},
                                               {"selectedSourceKeys", json::Json::array({"mod_jar:mods/m2.jar"})},
                                               {"addedArchivePath", (collection() / "mods" / "a.jar").string()}});
  EXPECT_EQ(rebuilt.body, root_text.dump());
  // The added a.jar lay inside the very collection being rebuilt, so it must be read before the
  // old content goes. The older b.ZIP is gone, since neither the selection nor the added path
  // names it.
  EXPECT_EQ(collection_files(), (std::vector<std::string>{"mods/a.jar", "mods/m2.jar"}));

  // A failing staging leaves the collection as it was.
  Reply failed = call("stage_source_archive_collection", {{"selectedSourceKeys", json::Json::array()},
                                                          {"addedArchivePath", (picked / "gone.jar").string()}});
  EXPECT_EQ(failed.status, 422);
  // Only the start is compared, as the system's own error text follows the colon.
  EXPECT_TRUE(failed.body.starts_with("copy source archive " + (picked / "gone.jar").string() + ": ")) << failed.body;
  EXPECT_EQ(collection_files(), (std::vector<std::string>{"mods/a.jar", "mods/m2.jar"}));
  // Refused by its last extension, ".disabled", although ".jar" also occurs in the name. The file
  // does not exist either, so the name is checked before any copying.
  Reply disabled = call("stage_source_archive_collection",
                        {{"selectedSourceKeys", json::Json::array()}, {"addedArchivePath", "x.jar.disabled"}});
  EXPECT_EQ(disabled.body, "Source archive must be a .jar or .zip: x.jar.disabled");
  Reply no_keys = call("stage_source_archive_collection", {{"addedArchivePath", "x.jar"}});
  EXPECT_EQ(no_keys.body,
            "invalid args `selectedSourceKeys` for command `stage_source_archive_collection`: "
            "command stage_source_archive_collection missing required key selectedSourceKeys");

  // Clearing removes the folder itself and not just its files. The second call below finds nothing
  // to remove and still answers null, so the page may clear without asking first.
  EXPECT_EQ(call("clear_source_archive_collection", json::Json::object()).body, "null");
  EXPECT_FALSE(fs::exists(collection()));
  EXPECT_EQ(call("clear_source_archive_collection", json::Json::object()).body, "null");
}

// Runs each picker command through the same four outcomes: a choice, a cancel, an empty choice and
// a failure. The page must be able to tell them apart, with a JSON string for a path, null for no
// choice and a 422 for a failure.
TEST_F(SourceProfileProgram, EveryPickerThroughZenity) {
  ASSERT_GT(address_.port, 0);
  const std::vector<std::string> folder = {"--file-selection", "--directory"};
  // Takes the head by value, so the shared folder arguments stay unchanged and can begin several
  // cases.
  auto with = [](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The expected arguments are compared whole and in order, so changing a title, a filter or their
  // sequence in the program means changing this table.
  struct Case {
    std::string command;
    json::Json args;
    std::vector<std::string> zenity_args;
  } cases[] = {
      {"select_source_jar",
       json::Json::object(),
       {"--file-selection", "--title=Select a Minecraft mod JAR", "--file-filter=Minecraft mod JAR (*.jar) | *.jar"}},
      {"select_source_datapack",
       json::Json::object(),
       {"--file-selection", "--title=Select a Minecraft datapack ZIP",
        "--file-filter=Minecraft datapack ZIP (*.zip) | *.zip"}},
      {"select_modpack_profile", json::Json::object(),
       with(folder, {"--title=Select a Minecraft instance or mods folder"})},
      {"select_pregen_path",
       {{"kind", "server-jar"}},
       {"--file-selection", "--title=Select the server JAR", "--file-filter=Server JAR (*.jar) | *.jar"}},
      {"select_pregen_path",
       {{"kind", "server-folder"}},
       with(folder, {"--title=Select your Minecraft server folder (it contains the server JAR and the world folder)"})},
      {"select_pregen_path",
       {{"kind", "world-folder"}},
       with(folder, {"--title=Select the world folder (it contains level.dat)"})},
      {"select_pregen_path",
       {{"kind", "instance-folder"}},
       with(folder, {"--title=Select your Minecraft instance folder (the one with mods and saves)"})},
      {"select_pregen_path",
       {{"kind", "java-executable"}},
       {"--file-selection", "--title=Select the Java executable (java)", "--file-filter=Java executable (java) | java",
        "--file-filter=All files (*) | *"}},
  };
  // Holds a space and non-ASCII letters, so a path that was split, escaped or re-encoded on its
  // way to the page would not compare equal.
  const std::string chosen = "/srv/Ünïcode paths/pick";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    // The arguments are standard output, standard error and exit code. The line break that ends
    // zenity's output must not become part of the path.
    zenity_.answer(chosen + "\n", "", 0);
    Reply picked = call(c.command, c.args);
    EXPECT_EQ(picked.status, 200);
    EXPECT_EQ(picked.body, json::Json(chosen).dump());
    EXPECT_EQ(zenity_.last_arguments(), c.zenity_args);

    // Exit code 1 is a choice not to choose, so the reply is null with no error text.
    zenity_.answer("", "", 1);  // Cancel
    EXPECT_EQ(call(c.command, c.args).body, "null");
    // Exit code 0 alone does not make a path: output of nothing but white space counts as no
    // choice.
    zenity_.answer("  \n", "", 0);  // OK with nothing chosen
    EXPECT_EQ(call(c.command, c.args).body, "null");
    // With a failing exit code the error output becomes the message, trimmed of the blanks and
    // line breaks around it.
    zenity_.answer("", "\n (zenity:42): Gtk-WARNING **: cannot open display \n", 255);
    Reply failed = call(c.command, c.args);
    EXPECT_EQ(failed.status, 422);
    EXPECT_EQ(failed.body, "(zenity:42): Gtk-WARNING **: cannot open display");
  }

  // "Server-Jar" differs from an accepted kind only in its capitals, so kinds are matched exactly;
  // the empty text is refused like any unknown word.
  for (const char* kind : {"Server-Jar", "", "foo"}) {
    // A usable answer is ready, so a picker opened by mistake would succeed and be noticed. The
    // nullopt check below also counts on this call dropping the arguments recorded for earlier
    // runs.
    zenity_.answer("/x", "", 0);
    Reply refused = call("select_pregen_path", {{"kind", kind}});
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body, std::string("Unsupported pregen picker kind: ") + kind);
    EXPECT_EQ(zenity_.last_arguments(), std::nullopt) << "nothing is started for " << kind;
  }
  EXPECT_EQ(call("select_pregen_path", json::Json::object()).body,
            "invalid args `kind` for command `select_pregen_path`: "
            "command select_pregen_path missing required key kind");
}

// Every way a pick can fail reaches the page with its text; a descendant
// that keeps zenity's output open holds nothing up.
TEST_F(SourceProfileProgram, EveryPickerFailureHasItsText) {
  ASSERT_GT(address_.port, 0);
  // Two prefixes separate the causes: this one is for a zenity that ended well but gave a path the
  // program will not take, the next for a zenity that did not end well.
  const std::string unusable = "Native JAR picker answered an unusable path: ";
  const std::string cannot = "Could not open native JAR picker: ";
  // The unusable outputs each break one rule: a single line, no control characters, valid UTF-8,
  // an absolute path. The kill case has a good path ready, but ending by a signal counts as
  // failure. In the last case a background sleep inherits the output, so waiting for end of file
  // would last 600 seconds; the answer must come once zenity itself ends.
  struct Case {
    std::string first;  // what zenity does before it answers
    std::string out;
    int exit_code;
    int status;
    std::string body;
  } cases[] = {
      {"", "/a.jar\n/b.jar\n", 0, 422, unusable + "it spans more than one line"},
      {"", "/a\x1B]0;x\x07.jar\n", 0, 422, unusable + "it contains a control character"},
      {"", "/caf\xE9.jar\n", 0, 422, unusable + "it is not valid UTF-8"},
      {"", "mods/a.jar\n", 0, 422, unusable + "it is not an absolute path"},
      {"", "", 5, 422, cannot + "zenity timed out (exit status 5)"},
      {"kill -KILL $$", "/a.jar\n", 0, 422, cannot + "zenity was ended by signal SIGKILL"},
      {"", "", 3, 422, cannot + "zenity exited with status 3"},
      {"sleep 600 &", "/a b.jar\n", 0, 200, "\"/a b.jar\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Error output stays empty throughout, so the text for exit codes 3 and 5 has to be made from
    // the code itself.
    zenity_.answer(c.out, "", c.exit_code);
    // Set only when the case has one, so the case after the kill counts on answer having cleared
    // the earlier action.
    if (!c.first.empty()) zenity_.act_first(c.first);
    Reply picked = call("select_source_jar", json::Json::object());
    EXPECT_EQ(picked.status, c.status);
    EXPECT_EQ(picked.body, c.body);
  }
}

// Pickers nobody answers hold no request thread another command needs: one
// dialog is open at a time and every other picker is refused at once. The
// open dialog ends with the program.
TEST(SourceProfilePickers, UnansweredPickersStallNothingAndEndWithTheProgram) {
  // Built by hand and not through the fixture, because the test stops the program itself and then
  // checks what is left of the dialog.
  TempDir home;
  FakeZenity zenity(home.path() / "fake-bin");
  zenity.never_answer();
  RunningProgram program(home.path(), {}, {zenity.env_path(), zenity.env_dir(), "DISPLAY=:77"});
  Address address = read_address(program);
  ASSERT_GT(address.port, 0);

  // Of 30 requests one holds the dialog, so 29 refusals are expected while it stays open.
  constexpr std::size_t kPickers = 30;
  // Guards replies, which the picker threads append to while the test thread reads it.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<Reply> replies;
  std::vector<std::thread> pickers;
  for (std::size_t i = 0; i < kPickers; ++i) {
    pickers.emplace_back([&] {
      // Posted without the mutex, so that the requests overlap; the lock is taken only to store
      // the reply.
      auto res = testing::post(address, "select_source_jar", "{}", {{"X-VRL-Token", address.token}});
      std::lock_guard lock(mutex);
      replies.push_back(res ? Reply{res->status, testing::rejection_of(res->body).message} : Reply{});
      answered.notify_all();
    });
  }
  {
    std::unique_lock lock(mutex);
    // The predicate looks at the count under the lock, so refusals that arrived before the wait
    // began are not missed.
    answered.wait(lock, [&] { return replies.size() >= kPickers - 1; });
    for (const Reply& reply : replies) {
      EXPECT_EQ(reply.status, 422);
      EXPECT_EQ(reply.body,
                "Could not open native JAR picker: another picker dialog is already open (answer or cancel it first)");
    }
  }
  // Takes the mutex itself, so it may only be called after the block above has released it.
  auto all_answered = [&] {
    std::lock_guard lock(mutex);
    return replies.size() == kPickers;
  };
  // The refusals can arrive before the fake has started, so its start is polled for. If every
  // picker has been answered, no dialog will come, and the wait ends early so that the next check
  // reports it.
  EXPECT_TRUE(vrl::testing::wait_until("the open picker to start (or every picker to answer)",
                                       [&] { return !zenity.waiting().empty() || all_answered(); }));
  ASSERT_EQ(zenity.waiting().size(), 1u);

  // With a picker still open, other commands are answered.
  auto settings = testing::post(address, "load_vrl_settings", "{}", {{"X-VRL-Token", address.token}});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, 200);
  const std::string nowhere = (home.path() / "nowhere").string();
  auto summary =
      testing::post(address, "load_source_profile_summary", json::dump_compact(json::Json{{"profilePath", nowhere}}),
                    {{"X-VRL-Token", address.token}});
  ASSERT_TRUE(summary);
  // Compares the whole rejection, kind and message, so the command really ran and was not turned
  // away for being busy.
  EXPECT_EQ(testing::rejection_of(summary->body), testing::failed("Profile path does not exist: " + nowhere));

  // Stopped with the dialog still open: the program must end it and exit normally with code 0.
  EXPECT_EQ(program.stop_with(SIGTERM), 0);
  // Joined only after the stop, because the request that holds the dialog gets no answer before
  // then.
  for (auto& picker : pickers) picker.join();
  const pid_t open_dialog = zenity.waiting().front();
  // Signal 0 sends nothing and only tests whether the process exists; ESRCH means there is none. A
  // dead child nobody waited for would still count as existing, so the dialog must have been
  // reaped as well.
  EXPECT_EQ(::kill(open_dialog, 0), -1) << "zenity " << open_dialog << " outlived the program";
  EXPECT_EQ(errno, ESRCH);
}

// Without zenity, or without a display, a picker cannot open: that is a
// failure, never a silent cancel.
TEST(SourceProfilePickers, CannotOpenWithoutZenityOrDisplay) {
  TempDir home;
  FakeZenity zenity(home.path() / "fake-bin");
  // Each case takes away one thing and keeps the other. The first has a display but a PATH to a
  // folder that was not created; the second can find the fake but has no display.
  struct Case {
    std::vector<std::string> env;
    std::string cause;
  } cases[] = {
      {{"PATH=" + (home.path() / "empty").string(), "DISPLAY=:77"}, "zenity: No such file or directory"},
      {{zenity.env_path(), zenity.env_dir()}, "no display to show it on (DISPLAY and WAYLAND_DISPLAY are unset)"},
  };
  for (const auto& c : cases) {
    TempDir program_home;
    RunningProgram program(program_home.path(), {}, c.env);
    Address address = read_address(program);
    ASSERT_GT(address.port, 0);
    // The label is the part of the message that differs per command, while the cause after the
    // colon is the same for all four.
    struct Picker {
      const char* command;
      json::Json args;
      const char* label;
    } pickers[] = {{"select_source_jar", json::Json::object(), "JAR"},
                   {"select_source_datapack", json::Json::object(), "datapack"},
                   {"select_modpack_profile", json::Json::object(), "folder"},
                   {"select_pregen_path", {{"kind", "world-folder"}}, "pregen path"}};
    for (const auto& p : pickers) {
      auto res = testing::post(address, p.command, json::dump_compact(p.args), {{"X-VRL-Token", address.token}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 422);
      EXPECT_EQ(testing::rejection_of(res->body),
                testing::failed("Could not open native " + std::string(p.label) + " picker: " + c.cause));
    }
    // The fake was not started in either case, so the missing display is noticed before zenity is
    // run.
    EXPECT_EQ(zenity.last_arguments(), std::nullopt);
  }
}

}  // namespace
}  // namespace vrl::app
