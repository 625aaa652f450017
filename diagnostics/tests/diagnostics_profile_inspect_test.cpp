// "profile inspect" on a profile folder made here (a datapack ZIP and a mod
// JAR) and on the real datapacks folder.
#include <gtest/gtest.h>

#include "contract/command_types_json.h"
#include "contract/minecraft_versions.h"
#include "diagnostics/profile_inspect.h"
#include "diagnostics/tests/diagnostics_process.h"
#include "platform/json_io.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built diagnostics program on "profile inspect" and compares what it prints with what
// the same profile and stack library calls return in process. The suite builds one temporary
// profile folder before its first test, and the fixture's tests read it through profile(). A
// successful run goes through result_of to parsed JSON, while a refused one is compared as a whole
// output line with its request id masked. Another test packs the real datapacks into a folder of
// its own, and the last two call the result-building functions directly, without a process or a
// folder.
constexpr char kPack[] = "datapack_zip:datapacks/pack.zip";
// The part after the colon is the file's path relative to the profile folder, so these keys have
// to change together with the paths written in SetUpTestSuite.
constexpr char kMod[] = "mod_jar:mods/mod.jar";

class DiagnosticsProfileInspect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GoogleTest calls this once, before the suite's first test. The folder has to exist before
    // anything calls profile(), which dereferences the pointer.
    dir_ = new vrl::testing::TempDir();
    vrl::testing::write_zip(
        profile() / "datapacks/pack.zip",
        {{"pack.mcmeta", R"({"pack":{"pack_format":48,"description":"p"}})"},
         {"data/p/worldgen/density_function/one.json", R"({"type":"minecraft:constant","argument":1.0})"}});
    vrl::testing::write_zip(profile() / "mods/mod.jar",
                            {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nImplementation-Version: 2.1\n"},
                             {"data/m/worldgen/noise/n.json", R"({"firstOctave":-3,"amplitudes":[1.0]})"}});
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path profile() { return dir_->path() / "profile"; }
  // Static because the suite hooks are static and GoogleTest makes a new fixture object for each
  // test; a plain member could not carry the folder from one test to the next.
  static vrl::testing::TempDir* dir_;
};

vrl::testing::TempDir* DiagnosticsProfileInspect::dir_ = nullptr;

// Lists the keys in the object's own sorted order, so the expected lists are written
// alphabetically. Comparing the whole list catches an extra key as well as a missing one.
std::vector<std::string> keys_of(const json::SortedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(DiagnosticsProfileInspect, DefaultsAndWhatWasLoaded) {
  // The mod key comes first although "datapack_zip" sorts before "mod_jar", and other options
  // stand between the two sources. The check on selectedSourceKeys therefore shows that
  // command-line order is kept rather than sorted.
  const ProgramRun run = run_diagnostics(
      {"profile", "inspect", "--source", kMod, "--json", "--profile", profile().string(), "--source", kPack});
  const json::SortedJson result = result_of(run);
  EXPECT_EQ(keys_of(result), (std::vector<std::string>{"climateRouter", "dimension", "profile", "seed",
                                                       "selectedSourceKeys", "sourceStackFingerprint", "warnings"}));
  // The seed is answered as a JSON string, not as a number. The command line gives neither seed
  // nor dimension, so these two lines pin the defaults.
  EXPECT_EQ(result.at("seed"), "0");
  EXPECT_EQ(result.at("dimension"), "minecraft:overworld");
  EXPECT_EQ(result.at("selectedSourceKeys"), (json::SortedJson{kMod, kPack}));
  EXPECT_EQ(result.at("warnings"), json::SortedJson::array());

  // The same library calls in process give the same summary and stack.
  auto summary = profiles::build_source_profile_summary(profile().string());
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(result.at("profile"), json::SortedJson(contract::record_json(*summary)));
  // The sources must be passed in the same order as on the command line, and the seed and
  // dimension must be the defaults checked above, for the fingerprints to be comparable.
  auto stack = wg::build_preview_stack(profile().string(), {kMod, kPack}, "0", "minecraft:overworld", "1_21_1", true);
  ASSERT_TRUE(stack) << stack.error();
  EXPECT_EQ(result.at("sourceStackFingerprint"), stack->source_stack_fingerprint);
  const auto& router = stack->noise_generator_settings_json.at("noise_router");
  EXPECT_EQ(result.at("climateRouter"),
            (json::SortedJson{{"temperature", router.at("temperature")}, {"vegetation", router.at("vegetation")}}));

  // The summary's keys are written in byte order, not in its declared order.
  const std::string line = with_request_id_masked(run);
  // The raw line is searched because parsing into a sorted object would hide the order in which
  // the program wrote the keys. "biomeColorModes" must come before "fingerprint", as b sorts
  // before f.
  const std::string profile_text = json::dump_compact(result.at("profile"));
  EXPECT_NE(line.find("\"profile\":" + profile_text), std::string::npos);
  EXPECT_LT(line.find("\"biomeColorModes\""), line.find("\"fingerprint\""));
}

TEST_F(DiagnosticsProfileInspect, IncludePayloadAndGivenSeedAndDimension) {
  // "-42" begins with a dash and is still taken as the value of --seed.
  const ProgramRun run =
      run_diagnostics({"profile", "inspect", "--json", "--profile", profile().string(), "--source", kPack, "--seed",
                       "-42", "--dimension", "minecraft:the_nether", "--include-payload"});
  const json::SortedJson result = result_of(run);
  EXPECT_EQ(keys_of(result),
            (std::vector<std::string>{"climateRouter", "dimension", "previewStackPayload", "profile", "seed",
                                      "selectedSourceKeys", "sourceStackFingerprint", "warnings"}));
  auto stack = wg::build_preview_stack(profile().string(), {kPack}, "-42", "minecraft:the_nether", "1_21_1", true);
  ASSERT_TRUE(stack) << stack.error();
  // The serialized stack is parsed before the comparison, so this compares contents and not the
  // spelling of the text.
  EXPECT_EQ(result.at("previewStackPayload"), json::parse_sorted(wg::serialize_preview_stack(*stack).value()).value());
  EXPECT_EQ(result.at("seed"), "-42");
  EXPECT_EQ(result.at("dimension"), "minecraft:the_nether");
}

// --seed follows the page's seed box: one seed text is one world, and one
// stack fingerprint, in both programs.
TEST_F(DiagnosticsProfileInspect, SeedTextIsMadeCanonicalAsThePageDoes) {
  // Text that is not an integer becomes a hash over its UTF-16 units, h = h * 31 + unit. After
  // trimming, "abc" gives 97 * 961 + 98 * 31 + 99 = 96354. The byte-order mark is unit 65279 and
  // stays in the text, so the second case gives 65279 * 961 + 52 * 31 + 50 = 62734781.
  const struct {
    // The literals are split after the escapes because a hex escape takes in as many hex digits as
    // follow; "\x8542" would be read as one character.
    const char* seed;
    // Integer text is reduced to its plain form, so "+007" and "7" name the same world.
    const char* canonical;
  } cases[] = {
      {"\xC2\x85"
       "42 ",
       "42"},  // NEL is white space
      {"\xEF\xBB\xBF"
       "42",
       "62734781"},  // a byte-order mark is not: hashed
      {" abc", "96354"},
      {"+007", "7"},
  };
  for (const auto& c : cases) {
    const json::SortedJson result = result_of(run_diagnostics(
        {"profile", "inspect", "--json", "--profile", profile().string(), "--source", kPack, "--seed", c.seed}));
    EXPECT_EQ(result.at("seed"), c.canonical) << c.seed;
    // This stack is built from the canonical text while the program was given the raw one. Equal
    // fingerprints mean the program converts the seed before it builds the stack, not just when it
    // prints it.
    auto stack = wg::build_preview_stack(profile().string(), {kPack}, c.canonical, "minecraft:overworld",
                                         versions::kDefaultMinecraftVersion, true);
    ASSERT_TRUE(stack) << stack.error();
    EXPECT_EQ(result.at("sourceStackFingerprint"), stack->source_stack_fingerprint) << c.seed;
  }
}

// The real datapacks folder holds its packs unzipped: the summary builds,
// but the stack has no preview source to select, and the stack builder's
// own text is the answer.
TEST_F(DiagnosticsProfileInspect, RealDatapacksFolderHasNoPreviewSources) {
  const std::string folder = (vrl::testing::realdata_dir() / "datapacks").string();
  ASSERT_TRUE(profiles::build_source_profile_summary(folder));
  // The expected message is taken from the builder itself, so rewording it there does not break
  // this test. What is pinned is that the program passes the text on unchanged under its own code.
  const std::string stack_failure =
      wg::build_preview_stack(folder, {"datapack_zip:deeper-oceans.zip"}, "0", "minecraft:overworld", "1_21_1", true)
          .error();
  const ProgramRun run = run_diagnostics(
      {"profile", "inspect", "--json", "--profile", folder, "--source", "datapack_zip:deeper-oceans.zip"});
  EXPECT_EQ(with_request_id_masked(run), failure_line("PROFILE_LOAD_FAILED", stack_failure));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 2);
}

// The real datapacks as ZIPs in a profile folder: the eight keys, the router
// of the packs' own noise settings.
TEST(DiagnosticsProfileInspectRealPacks, EightKeysAndThePacksRouter) {
  vrl::testing::TempDir dir;
  const fs::path packs = vrl::testing::realdata_dir() / "datapacks";
  vrl::testing::write_zip_of_folder(dir.path() / "datapacks/deeper-oceans.zip", packs / "deeper-oceans");
  vrl::testing::write_zip_of_folder(dir.path() / "datapacks/oceania.zip", packs / "oceania");
  const std::string oceania = "datapack_zip:datapacks/oceania.zip";
  const std::string deeper = "datapack_zip:datapacks/deeper-oceans.zip";
  // The payload is requested because the checks below compare climateRouter and warnings with the
  // payload inside the same answer.
  const ProgramRun run = run_diagnostics({"profile", "inspect", "--json", "--profile", dir.path().string(), "--source",
                                          oceania, "--source", deeper, "--include-payload"});
  const json::SortedJson result = result_of(run);
  EXPECT_EQ(keys_of(result),
            (std::vector<std::string>{"climateRouter", "dimension", "previewStackPayload", "profile", "seed",
                                      "selectedSourceKeys", "sourceStackFingerprint", "warnings"}));
  const json::SortedJson& payload = result.at("previewStackPayload");
  const json::SortedJson& router = payload.at("noiseGeneratorSettingsJson").at("noise_router");
  EXPECT_EQ(result.at("climateRouter"),
            (json::SortedJson{{"temperature", router.at("temperature")}, {"vegetation", router.at("vegetation")}}));
  // With oceania selected first, the overworld noise settings are recorded as coming from it.
  EXPECT_EQ(payload.at("resourceOrigins").at("noiseGeneratorSettings").at("minecraft:overworld"), oceania);
  EXPECT_EQ(result.at("warnings"), payload.at("warnings"));
  EXPECT_EQ(result.at("seed"), "0");
  std::vector<std::string> preview_keys;
  for (const auto& source : result.at("profile").at("previewSources")) preview_keys.push_back(source.at("key"));
  // The profile's list has deeper-oceans before oceania although the command line selects them the
  // other way round: the summary describes the folder, not the selection.
  EXPECT_EQ(preview_keys, (std::vector<std::string>{deeper, oceania}));
}

TEST_F(DiagnosticsProfileInspect, Failures) {
  const std::string missing = (profile() / "missing").string();
  const std::string load_failure = profiles::build_source_profile_summary(missing).error();
  // Several lines are wrong in more than one way and so pin which fault is reported. With --force
  // and no --profile, the unknown option wins over the missing one. "inspect" must directly follow
  // "profile"; an option between them counts as a missing subcommand.
  const struct {
    std::vector<std::string> arguments;
    std::string code;
    std::string message;
  } cases[] = {
      {{"profile"}, "ARGUMENT_INVALID", "profile requires the inspect subcommand"},
      {{"profile", "--json", "inspect"}, "ARGUMENT_INVALID", "profile requires the inspect subcommand"},
      {{"profile", "inspect", "--json", "--profile", "p"}, "ARGUMENT_INVALID", "at least one --source is required"},
      {{"profile", "inspect", "--json", "--source", "k"}, "ARGUMENT_INVALID", "missing required option --profile"},
      {{"profile", "inspect", "--json", "--source", "k", "--force"}, "ARGUMENT_INVALID", "unknown option --force"},
      {{"profile", "inspect", "--json", "--source", "k", "--grid-size", "1", "--min-x", "1"},
       "ARGUMENT_INVALID",
       "unknown option --grid-size"},
      {{"profile", "inspect", "--json", "--source", "k", "--profile", missing}, "PROFILE_LOAD_FAILED", load_failure},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_diagnostics(c.arguments);
    EXPECT_EQ(with_request_id_masked(run), failure_line(c.code, c.message)) << c.message;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 2);
  }
}

TEST(ProfileInspectResult, AbsentStackMembersGiveNullsAndNoWarnings) {
  // The profile object is given with b before a and the payload is empty. The whole text is
  // compared, which pins both the sorted keys and that absent members appear as null instead of
  // being left out.
  LoadedCliProfile loaded{"{}", json::SortedJson{{"b", 1}, {"a", 2}}, json::SortedJson::object()};
  const json::SortedJson result = profile_inspect_result(std::move(loaded), {"k"}, false);
  EXPECT_EQ(json::dump_compact(result),
            R"({"climateRouter":{"temperature":null,"vegetation":null},"dimension":null,"profile":{"a":2,"b":1},)"
            R"("seed":null,"selectedSourceKeys":["k"],"sourceStackFingerprint":null,"warnings":[]})");
}

TEST(ClimateRouter, FromEitherRouterKeyElseNulls) {
  // One router entry is an object and the other a plain number, since both forms must come through
  // unchanged.
  const json::SortedJson t = {{"type", "minecraft:noise"}};
  const json::SortedJson v = 0.5;
  // The noiseRouter spelling is read when noise_router is absent. When noise_router is present but
  // not an object, as with the 3 in the third case, the result is nulls and not a fall back to the
  // other spelling.
  const struct {
    json::SortedJson payload;
    json::SortedJson expected;
  } cases[] = {
      {{{"noiseGeneratorSettingsJson", {{"noise_router", {{"temperature", t}, {"vegetation", v}}}}}},
       {{"temperature", t}, {"vegetation", v}}},
      {{{"noiseGeneratorSettingsJson", {{"noiseRouter", {{"temperature", t}}}}}},
       {{"temperature", t}, {"vegetation", nullptr}}},
      {{{"noiseGeneratorSettingsJson", {{"noise_router", 3}, {"noiseRouter", {{"temperature", t}}}}}},
       {{"temperature", nullptr}, {"vegetation", nullptr}}},
      {{{"seed", "0"}}, {{"temperature", nullptr}, {"vegetation", nullptr}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_climate_router(c.payload), c.expected) << c.payload;
}

}  // namespace
}  // namespace vrl::diagnostics::testing
