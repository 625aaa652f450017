// "probe" run as the built program on a profile made here: a datapack with
// two noises of its own whose controls the probe overrides.
#include <gtest/gtest.h>

#include <optional>

#include "diagnostics/probe_override.h"
#include "diagnostics/tests/diagnostics_process.h"
#include "platform/json_io.h"
#include "platform/test_support/zip_fixture.h"
#include "worldgen_core/sampler/output/point_sampling.h"
#include "worldgen_core/sampler/service/sampler_service.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program with numeric overrides on two small noises and checks the refusals, the order
// of the checks and the shape of the result. probe() builds the command line, and with_region() or
// singleton() adds the area. The sampled centre is compared with a stack installed in this
// process, and the override itself is also tested directly on a payload in memory. The process
// tests share one temporary profile, created before the first and deleted after the last.
constexpr char kPack[] = "datapack_zip:datapacks/probe.zip";
// Its parts serve different tests: an integer control that an override turns into a float, a
// single amplitude so that index 1 does not exist, and a string that looks like a number but must
// not count as one.
constexpr char kInteger[] = R"({"firstOctave":-7,"amplitudes":[1.0],"label":"3"})";
// The first amplitude is 1.5, the value the no-op test writes back.
constexpr char kFloat[] = R"({"firstOctave":-5,"amplitudes":[1.5,1.0]})";

// As googletest makes a fixture object per test, the shared folder is held by a static pointer.
class DiagnosticsProbe : public ::testing::Test {
 protected:
  // The entry data/probe/worldgen/noise/float.json is what the tests address as probe:float, and
  // the ZIP's place in the profile must match kPack.
  static void SetUpTestSuite() {
    dir_ = new vrl::testing::TempDir();
    vrl::testing::write_zip(profile() / "datapacks/probe.zip",
                            {{"pack.mcmeta", R"({"pack":{"pack_format":48,"description":"probe"}})"},
                             {"data/probe/worldgen/noise/integer.json", kInteger},
                             {"data/probe/worldgen/noise/float.json", kFloat}});
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path profile() { return dir_->path() / "profile"; }

  // Leaving profile_path out uses the shared profile, looked up at each call. Passing a path that
  // does not exist shows whether a check runs before the profile is loaded.
  static std::vector<std::string> probe(const std::vector<std::string>& rest,
                                        const std::string& profile_path = profile().string()) {
    std::vector<std::string> arguments = {"probe", "--json", "--profile", profile_path, "--source", kPack};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
  }

  static vrl::testing::TempDir* dir_;
};

vrl::testing::TempDir* DiagnosticsProbe::dir_ = nullptr;

// The centre of this area is x -75, z 40. The no-op test depends on these numbers, so changing
// them means working out its sampled columns again.
const std::vector<std::string> kRegion = {"--min-x", "-100",    "--max-x", "-50",         "--min-z",
                                          "20",      "--max-z", "60",      "--grid-size", "4"};

// Takes the list by value, so a caller's options are copied and extended without touching the
// original.
std::vector<std::string> with_region(std::vector<std::string> rest) {
  rest.insert(rest.end(), kRegion.begin(), kRegion.end());
  return rest;
}

// One singleton override of nothing in particular over the given region.
std::vector<std::string> singleton(const char* min_x, const char* max_x, const char* min_z, const char* max_z,
                                   const char* grid_size) {
  // The resource and pointer need not exist, because the cases that use this are refused for their
  // bounds or grid size before the profile is loaded.
  return {"--kind", "noise",   "--resource", "r",       "--pointer", "/a",      "--value", "1",           "--min-x",
          min_x,    "--max-x", max_x,        "--min-z", min_z,       "--max-z", max_z,     "--grid-size", grid_size};
}

TEST_F(DiagnosticsProbe, RefusalsTheirCodesAndTheirOrder) {
  const std::string missing_profile = (dir_->path() / "no-such-profile").string();
  // A complete and valid control, so that mixing it with singleton options is the one thing left
  // to refuse.
  const std::string one = R"({"kind":"noise","resource":"probe:float","pointer":"/firstOctave","value":-4})";
  // An empty message means that the code alone is compared, as for the number beyond a double and
  // the profile that fails to load.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* code;
    std::string message;
  } cases[] = {
      // Option checks come before the profile is loaded (it does not exist).
      {"mixing", probe(with_region({"--override", one, "--value", "1"}), missing_profile), "ARGUMENT_INVALID",
       "repeatable --override values cannot be mixed with singleton control options"},
      {"mixing with an empty --kind", probe(with_region({"--kind", "", "--override", one}), missing_profile),
       "ARGUMENT_INVALID", "repeatable --override values cannot be mixed with singleton control options"},
      {"no control at all", probe(kRegion, missing_profile), "ARGUMENT_INVALID", "missing required option --kind"},
      {"empty --kind", probe(with_region({"--kind", ""}), missing_profile), "ARGUMENT_INVALID",
       "missing required option --kind"},
      {"key twice",
       probe(with_region({"--override", R"({"kind":"noise","kind":"noise","resource":"r","pointer":"/a","value":1})"}),
             missing_profile),
       "ARGUMENT_INVALID", "--override must be a valid control JSON object: duplicate key 'kind'"},
      {"three elements", probe(with_region({"--override", R"(["noise","r","/a"])"}), missing_profile),
       "ARGUMENT_INVALID",
       "--override must be a valid control JSON object: invalid length 3, expected struct ProbeOverride with 4 "
       "elements"},
      {"missing member",
       probe(with_region({"--override", R"({"kind":"noise","resource":"r","pointer":"/a"})"}), missing_profile),
       "ARGUMENT_INVALID", "--override must be a valid control JSON object: missing field `value`"},
      {"empty pointer", probe(with_region({"--override", R"(["noise","r","",1])"}), missing_profile),
       "ARGUMENT_INVALID", "--override resource and pointer must be non-empty"},
      {"value beyond a double, refused by the reader",
       probe(with_region({"--override", R"(["noise","r","/a",1e400])"}), missing_profile), "ARGUMENT_INVALID", ""},
      {"equal x bounds", probe(singleton("5", "5", "0", "1", "4"), missing_profile), "ARGUMENT_INVALID",
       "probe max bounds must be greater than min bounds"},
      {"inverted z bounds", probe(singleton("0", "5", "2", "1", "4"), missing_profile), "ARGUMENT_INVALID",
       "probe max bounds must be greater than min bounds"},
      {"grid size 1", probe(singleton("0", "5", "0", "1", "1"), missing_profile), "ARGUMENT_INVALID",
       "--grid-size must be in 2..1024"},
      {"grid size 1025", probe(singleton("0", "5", "0", "1", "1025"), missing_profile), "ARGUMENT_INVALID",
       "--grid-size must be in 2..1024"},
      {"grid size 64.0", probe(singleton("0", "5", "0", "1", "64.0"), missing_profile), "ARGUMENT_INVALID",
       "--grid-size must be an integer"},
      // The kind is checked only once the profile is loaded.
      {"Noise before loading",
       probe(with_region({"--kind", "Noise", "--resource", "probe:float", "--pointer", "/firstOctave", "--value", "1"}),
             missing_profile),
       "PROFILE_LOAD_FAILED", ""},
      {"Noise after loading",
       probe(
           with_region({"--kind", "Noise", "--resource", "probe:float", "--pointer", "/firstOctave", "--value", "1"})),
       "ARGUMENT_INVALID", "override kind must be density_function or noise"},
      {"resource of the other kind",
       probe(with_region(
           {"--kind", "density_function", "--resource", "probe:float", "--pointer", "/firstOctave", "--value", "1"})),
       "RESOURCE_NOT_FOUND", "density_function resource probe:float is not present in the selected profile stack"},
      {"a string holding a number",
       probe(with_region({"--kind", "noise", "--resource", "probe:integer", "--pointer", "/label", "--value", "1"})),
       "CONTROL_POINTER_INVALID", "pointer /label is not a finite numeric control in probe:integer"},
      {"a missing array index",
       probe(with_region(
           {"--kind", "noise", "--resource", "probe:integer", "--pointer", "/amplitudes/1", "--value", "1"})),
       "CONTROL_POINTER_INVALID", "pointer /amplitudes/1 does not resolve in probe:integer"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_diagnostics(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.name;
    auto envelope = json::parse_sorted(run.out);
    // Stops the test here on output that is not JSON, since the checks below read from the
    // envelope.
    ASSERT_TRUE(envelope) << c.name << ": " << run.out << run.err;
    EXPECT_EQ(envelope->at("error").at("code"), c.code) << c.name << ": " << run.out;
    // When a message is given the whole line is compared, which also fixes the order of its keys
    // and the closing newline.
    if (!c.message.empty()) {
      EXPECT_EQ(with_request_id_masked(run), failure_line(c.code, c.message)) << c.name;
    }
  }
}

// Writing 1.5 over 1.5 changes nothing, so baseline and candidate must agree in everything
// measured, and any difference would come from the probe itself.
TEST_F(DiagnosticsProbe, ANoOpOverrideAtTheCentreOfARegion) {
  const json::SortedJson result = result_of(
      run_diagnostics(probe(with_region({"--kind", "noise", "--resource", "probe:float", "--pointer", "/amplitudes/0",
                                         "--value", "1.5", "--target-biome", "probe:nobody"}))));
  // SortedJson iterates in key order, so the expected list is alphabetical. A member added to the
  // result must be added here too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"baseline", "baselineBiome", "baselineClimate", "biomeShareDelta",
                                            "candidate", "candidateBiome", "candidateClimate", "identity", "override",
                                            "overrides", "profile", "region", "selectedSourceKeys"}));
  const json::SortedJson expected_override = {
      {"kind", "noise"}, {"pointer", "/amplitudes/0"}, {"resource", "probe:float"}, {"value", 1.5}};
  EXPECT_EQ(result.at("override"), expected_override);
  // A lone override is reported twice, by itself and as a list of one.
  EXPECT_EQ(result.at("overrides"), json::SortedJson::array({expected_override}));
  EXPECT_EQ(result.at("region"),
            (json::SortedJson{{"gridSize", 4}, {"maxX", -50.0}, {"maxZ", 60.0}, {"minX", -100.0}, {"minZ", 20.0}}));
  EXPECT_EQ(result.at("baseline").at("revision"), "diagnostic-baseline:1");
  EXPECT_EQ(result.at("candidate").at("revision"), "diagnostic-candidate:1");

  // Nothing changed: every delta is 0, the target biome nobody counted too.
  const json::SortedJson& delta = result.at("biomeShareDelta");
  // The target biome exists in no source, yet it must have an entry, so a reader can tell a share
  // of zero from a biome that was not asked for.
  EXPECT_TRUE(delta.contains("probe:nobody"));
  // One entry is the target; at least one more must be a biome that was really sampled, or the
  // loop below would prove nothing about the scan.
  EXPECT_GE(delta.size(), 2u);
  for (const auto& [id, change] : delta.items()) EXPECT_EQ(change.get<double>(), 0.0) << id;
  EXPECT_EQ(result.at("baselineClimate"), result.at("candidateClimate"));
  EXPECT_EQ(result.at("baselineBiome"), result.at("candidateBiome"));
  EXPECT_EQ(result.at("baselineClimate").at("depth"), 0.0);

  // The centre x of -100..-50 is -75, read at block -72; z 40 at 40.
  auto stack = wg::build_preview_stack(profile().string(), {kPack}, "0", "minecraft:overworld", "1_21_1", true);
  ASSERT_TRUE(stack) << stack.error();
  auto service = wg::spawn_sampler_threads(1).value();
  // The stack is installed unchanged, which makes it the counterpart of the baseline. The name
  // here:1 must be the one the sampling calls below use.
  ASSERT_TRUE(wg::apply_preview_stack(service, "here:1", wg::serialize_preview_stack(*stack).value(), std::nullopt));
  // Samples at height 0 and z 40 and names the six values as the report does, so the two objects
  // can be compared whole.
  const auto climate_at = [&](double x) {
    const wg::TargetPoint point = wg::sample_point_climate(service, "here:1", x, 0.0, 40.0, true).value();
    return json::SortedJson{
        {"temperature", point.temperature}, {"humidity", point.humidity}, {"continentalness", point.continentalness},
        {"erosion", point.erosion},         {"depth", point.depth},       {"weirdness", point.weirdness}};
  };
  // Columns are four blocks wide and -75 / 4 is -18.75. Dropping the fraction gives -18 and block
  // -72; rounding down would give -19 and block -76. The difference shows only for negative
  // coordinates that are not multiples of 4.
  EXPECT_EQ(result.at("baselineClimate"), climate_at(-72.0));
  EXPECT_NE(result.at("baselineClimate"), climate_at(-76.0)) << "the columns must differ for this to tell";
  EXPECT_EQ(result.at("baselineBiome"), wg::sample_point_biome(service, "here:1", -72.0, 0.0, 40.0, true).value());
}

// The first override is an object with its members in another order and an extra one, which is
// ignored. The second is an array, where position decides: kind, resource, pointer, value. Both
// aim at the same control.
TEST_F(DiagnosticsProbe, RepeatableOverridesApplyInOrder) {
  const json::SortedJson result = result_of(run_diagnostics(probe(with_region(
      {"--override", R"({"value":-5,"pointer":"/firstOctave","resource":"probe:integer","kind":"noise","note":1})",
       "--override", R"(["noise","probe:integer","/firstOctave",-6])"}))));
  EXPECT_TRUE(result.at("override").is_null()) << "two overrides have no single one";
  ASSERT_EQ(result.at("overrides").size(), 2u);
  // The list keeps the order of the command line, so the second entry is the -6, reported as a
  // floating-point number.
  EXPECT_EQ(result.at("overrides")[1].at("value"), -6.0);
  EXPECT_EQ(result.at("selectedSourceKeys"), json::SortedJson::array({kPack}));
}

// Works on the payload alone, without a profile or a child process, so the exact text after an
// override can be compared.
TEST(ProbeOverride, AnIntegerControlBecomesAFloat) {
  json::SortedJson payload =
      json::parse_sorted(std::string(R"({"noises":{"probe:integer":)") + kInteger + "}}").value();
  const ProbeOverride first{"noise", "probe:integer", "/firstOctave", -5.0};
  const ProbeOverride second{"noise", "probe:integer", "/firstOctave", -6.0};
  ASSERT_TRUE(apply_probe_override(payload, first));
  // Applying a second override to the same control shows that it still counts as numeric after the
  // first has turned -7 into -5.0. The dump must then read -6.0 with the other members unchanged.
  ASSERT_TRUE(apply_probe_override(payload, second));
  EXPECT_EQ(json::dump_compact(payload),
            R"({"noises":{"probe:integer":{"amplitudes":[1.0],"firstOctave":-6.0,"label":"3"}}})");

  // Malformed pointers resolve to nothing; escapes are RFC 6901's.
  json::SortedJson escaped = json::parse_sorted(R"({"densityFunctions":{"d":{"a/b":{"~c":[7]}}}})").value();
  // The pointer splits at its slashes before the escapes are decoded: a~1b becomes a/b, ~0c
  // becomes ~c, and 0 is the array index. The kind density_function selects the densityFunctions
  // table, as noise selects noises.
  ASSERT_TRUE(apply_probe_override(escaped, {"density_function", "d", "/a~1b/~0c/0", 2.5}));
  EXPECT_EQ(escaped.at("densityFunctions").at("d").at("a/b").at("~c")[0], 2.5);
  // The first lacks the leading slash, 01 has a leading zero, - stands for the place after the
  // last element, which holds no value, and ~2 is not an escape.
  for (const char* pointer : {"a", "/a~1b/~0c/01", "/a~1b/~0c/-", "/a~2b"}) {
    const auto applied = apply_probe_override(escaped, {"density_function", "d", pointer, 1.0});
    ASSERT_FALSE(applied) << pointer;
    // The message repeats the pointer as it was written, with its escapes, and not in decoded
    // form.
    EXPECT_EQ(applied.error().message, std::string("pointer ") + pointer + " does not resolve in d");
  }
}

}  // namespace
}  // namespace vrl::diagnostics::testing
