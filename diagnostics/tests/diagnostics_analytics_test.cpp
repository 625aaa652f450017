// "analytics region" on a profile folder made here: a datapack ZIP of the
// real deeper-oceans pack and a mod JAR without worldgen.
#include <gtest/gtest.h>

#include <optional>

#include "diagnostics/tests/diagnostics_process.h"
#include "platform/json_io.h"
#include "platform/test_support/zip_fixture.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program as a child process and compares the JSON line it prints with an expectation
// built in this process. region() puts the fixed options in front and a test adds its own, so
// leaving one out is how a missing option is provoked. For a successful scan desktop_report()
// gives the reference by sending the same stack and request through the library; for refusals
// failure_line() gives it. The tests share one temporary profile, which is filled before the first
// of them runs and deleted after the last.
constexpr char kDeeper[] = "datapack_zip:datapacks/deeper-oceans.zip";
// Second source key. region() and desktop_report() name both keys in the same order, so the two
// sides build their stack from the same list.
constexpr char kMod[] = "mod_jar:mods/plain.jar";

// The members are static because googletest makes a new fixture object for each test, while the
// profile folder has to outlive them.
class DiagnosticsAnalytics : public ::testing::Test {
 protected:
  // Runs once for the suite. The paths written below must match the part after the colon in
  // kDeeper and kMod, since the keys are resolved against this profile folder.
  static void SetUpTestSuite() {
    dir_ = new vrl::testing::TempDir();
    vrl::testing::write_zip_of_folder(profile() / "datapacks/deeper-oceans.zip",
                                      vrl::testing::realdata_dir() / "datapacks/deeper-oceans");
    vrl::testing::write_zip(profile() / "mods/plain.jar",
                            {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"plain/Plain.class", "x"}});
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path profile() { return dir_->path() / "profile"; }

  // The default profile path is evaluated at each call, so it needs dir_ to be set and cannot be
  // used before SetUpTestSuite has run.
  static std::vector<std::string> region(const std::vector<std::string>& rest,
                                         const std::string& profile_path = profile().string()) {
    std::vector<std::string> arguments = {"analytics", "region", "--json",   "--profile", profile_path,
                                          "--source",  kDeeper,  "--source", kMod};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
  }

  // What the desktop's scan_region_metrics answers for the same stack, at
  // the top height the command installs it with, and the same request.
  static json::SortedJson desktop_report(const wg::RegionMetricsRequest& request) {
    // The runs compared with this report give no --dimension, so naming the overworld here also
    // holds the command to that default.
    auto stack =
        wg::build_preview_stack(profile().string(), {kDeeper, kMod}, "0", "minecraft:overworld", "1_21_1", true);
    EXPECT_TRUE(stack) << stack.error();
    // The serialized stack is parsed again so that its top height can be changed. Both y and
    // levelMaxY take the request's value, 96.0 and 96.0 for the lowered top, so request.levelMaxY
    // must be set before this helper is called.
    auto payload = json::parse_sorted(wg::serialize_preview_stack(*stack).value()).value();
    payload["y"] = *request.levelMaxY;
    payload["levelMaxY"] = *request.levelMaxY;
    auto service = wg::spawn_sampler_threads(1).value();
    // The install comes before the scan and uses the request's own revision, because the scan
    // finds its stack by that name.
    EXPECT_TRUE(wg::apply_preview_stack(service, request.revision, json::dump_compact(payload), std::nullopt));
    auto report = wg::scan_region_metrics_job(service, request);
    EXPECT_TRUE(report) << report.error();
    // Going through text into SortedJson gives the report sorted keys, so dumping it can match the
    // program's line byte for byte.
    return json::parse_sorted(wg::region_metrics_to_json(*report)).value();
  }

  static vrl::testing::TempDir* dir_;
};

vrl::testing::TempDir* DiagnosticsAnalytics::dir_ = nullptr;

// Wraps a result as the program prints it, including the closing newline. The request id is the
// literal ID because with_request_id_masked() puts the same text in place of the real one.
std::string success_line(const json::SortedJson& result) {
  return R"({"schema":"veyra.vrl.cli-response.v1","requestId":"ID","ok":true,"result":)" + json::dump_compact(result) +
         ",\"error\":null}\n";
}

TEST_F(DiagnosticsAnalytics, ReportEqualsTheDesktopScanOfTheSameStack) {
  // Without --level-max-y the stack is installed at 320.0; a lower top
  // moves the payload's y and levelMaxY and the scan's levelMaxY with it.
  for (std::optional<double> top : {std::optional<double>(), std::optional<double>(96.0)}) {
    // The area is 4096 by 4096 blocks. The plus sign in "+5" is deliberate: it must read as the
    // topN of 5 set in the request below.
    std::vector<std::string> rest = {"--grid-size", "16",   "--min-x", "-2048", "--min-z", "-1024",
                                     "--max-x",     "2048", "--max-z", "3072",  "--top-n", "+5"};
    if (top) rest.insert(rest.end(), {"--level-max-y", "96"});
    const ProgramRun run = run_diagnostics(region(rest));
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    wg::RegionMetricsRequest request;
    // The report carries the revision, so this has to be the name the command gives its own
    // install or the lines would differ.
    request.revision = "analytics-region:1";
    request.minBlockX = -2048;
    request.minBlockZ = -1024;
    request.maxBlockX = 2048;
    request.maxBlockZ = 3072;
    request.gridSize = 16;
    request.topN = 5;
    // Neither the sea level nor the lowest level is passed on the command line, so the comparison
    // also checks the values the command fills in for them.
    request.seaLevel = 63.0;
    request.levelMinY = -64.0;
    request.levelMaxY = top.value_or(320.0);
    const json::SortedJson expected = desktop_report(request);
    // The whole line byte for byte: record envelope, report keys sorted.
    EXPECT_EQ(with_request_id_masked(run), success_line(expected));
    EXPECT_EQ(expected.at("revision"), "analytics-region:1");
    // topN is an upper limit: an area with fewer than five biomes lists fewer.
    EXPECT_LE(expected.at("biomeShares").at("top").size(), 5u);
    EXPECT_EQ(expected.at("gridSize"), 16);
  }
}

// A grid size is judged by its value, not its spelling: 0.8e1 is 8, and 8 by 8 gives the 64
// samples expected below. A value with a fraction, such as 64.5, is refused in the reader test.
TEST_F(DiagnosticsAnalytics, WholeNumberGridSizesInAnyForm) {
  for (const char* grid : {"8.0", "0.8e1"}) {
    const ProgramRun run = run_diagnostics(
        region({"--grid-size", grid, "--min-x", "0", "--min-z", "0", "--max-x", "64", "--max-z", "64"}));
    ASSERT_EQ(run.exit_code, 0) << grid << run.out;
    auto envelope = json::parse_sorted(run.out).value();
    EXPECT_EQ(envelope.at("result").at("gridSize"), 8) << grid;
    EXPECT_EQ(envelope.at("result").at("samples").at("total"), 64) << grid;
  }
}

// Without --sea-level each dimension is measured against its own sea: the
// End's is air at 0, so none of its islands count as ocean (at 63 most did).
TEST_F(DiagnosticsAnalytics, EachDimensionIsMeasuredAgainstItsOwnSea) {
  // An empty sea list means the option is left out. The two End cases differ in nothing but
  // --sea-level, so the change in ocean share can come from nothing else.
  const struct {
    const char* dimension;
    std::vector<std::string> sea;
    double seaLevel;
    bool no_ocean;
  } cases[] = {
      {"minecraft:the_end", {}, 0.0, true},
      // The Nether seen from above is its solid ceiling: nothing lies below its lava sea.
      {"minecraft:the_nether", {}, 32.0, true},
      {"minecraft:overworld", {}, 63.0, false},
      {"minecraft:the_end", {"--sea-level", "63"}, 63.0, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> rest = {"--dimension", c.dimension, "--grid-size", "16",  "--min-x", "-256",
                                     "--min-z",     "-256",      "--max-x",     "256", "--max-z", "256"};
    rest.insert(rest.end(), c.sea.begin(), c.sea.end());
    const ProgramRun run = run_diagnostics(region(rest));
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // Declared as a value, not a reference, because the parsed envelope is a temporary that ends
    // with this statement.
    const json::SortedJson land = json::parse_sorted(run.out).value().at("result").at("landOcean");
    EXPECT_EQ(land.at("seaLevel"), c.seaLevel) << c.dimension;
    if (c.no_ocean)
      EXPECT_EQ(land.at("oceanPercent"), 0.0) << c.dimension;
    else
      EXPECT_GT(land.at("oceanPercent").get<double>(), 0.0) << c.dimension << " " << land;
  }
}

// Unlike the grid size and the top height, the sea level may be non-finite. JSON has no NaN, so
// the value comes back as null while the run still succeeds.
TEST_F(DiagnosticsAnalytics, NanSeaLevelIsPassedToTheScan) {
  const ProgramRun run = run_diagnostics(region(
      {"--grid-size", "2", "--min-x", "0", "--min-z", "0", "--max-x", "8", "--max-z", "8", "--sea-level", "nan"}));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  auto envelope = json::parse_sorted(run.out).value();
  EXPECT_TRUE(envelope.at("result").at("landOcean").at("seaLevel").is_null()) << run.out;
}

// Where a case breaks more than one rule, the message shows which check comes first: without a
// grid size the missing profile goes unnoticed, and with one it is the profile that is reported.
TEST_F(DiagnosticsAnalytics, ReadersAndTheOrderOfTheirChecks) {
  const std::vector<std::string> bounds = {"--min-x", "0", "--min-z", "0", "--max-x", "8", "--max-z", "8"};
  auto with_bounds = [&](std::vector<std::string> rest) {
    rest.insert(rest.end(), bounds.begin(), bounds.end());
    return rest;
  };
  const std::string missing = (profile() / "missing").string();
  // The expected text is taken from the library call, so a change in its wording does not break
  // this test.
  const std::string load_failure = profiles::build_source_profile_summary(missing).error();
  // The grid sizes 0 and 1025 lie one step outside either end of 1..1024. An empty --min-x is
  // expected to read the same as an absent one.
  const struct {
    std::vector<std::string> arguments;
    std::string code;
    std::string message;
  } cases[] = {
      {region(with_bounds({"--grid-size", "64.5"})), "ARGUMENT_INVALID", "--grid-size must be an integer 1..1024"},
      {region(with_bounds({"--grid-size", "0"})), "ARGUMENT_INVALID", "--grid-size must be an integer 1..1024"},
      {region(with_bounds({"--grid-size", "1025"})), "ARGUMENT_INVALID", "--grid-size must be an integer 1..1024"},
      {region(with_bounds({"--grid-size", "inf"})), "ARGUMENT_INVALID", "--grid-size must be finite"},
      {region(with_bounds({"--grid-size", "abc"})), "ARGUMENT_INVALID", "--grid-size must be a number"},
      // The grid size is read before the profile is loaded, the bounds after
      // the stack was installed.
      {region(with_bounds({}), missing), "ARGUMENT_INVALID", "missing required option --grid-size"},
      {region({"--grid-size", "2"}, missing), "PROFILE_LOAD_FAILED", load_failure},
      {region({"--grid-size", "2"}), "ARGUMENT_INVALID", "missing required option --min-x"},
      {region({"--grid-size", "2", "--min-x", "", "--min-z", "0"}), "ARGUMENT_INVALID",
       "missing required option --min-x"},
      {region(with_bounds({"--grid-size", "2", "--top-n", "-1"})), "ARGUMENT_INVALID", "--top-n must be an integer"},
      {region(with_bounds({"--grid-size", "2", "--sea-level", "x"})), "ARGUMENT_INVALID",
       "--sea-level must be a number"},
      {region(with_bounds({"--grid-size", "2", "--level-max-y", "abc"})), "ARGUMENT_INVALID",
       "--level-max-y must be a number"},
      {region(with_bounds({"--grid-size", "2", "--level-max-y", "inf"})), "ARGUMENT_INVALID",
       "--level-max-y must be finite"},
  };
  // A refusal is still a complete JSON line on standard output; standard error stays empty and the
  // exit code is 2.
  for (const auto& c : cases) {
    const ProgramRun run = run_diagnostics(c.arguments);
    EXPECT_EQ(with_request_id_masked(run), failure_line(c.code, c.message)) << c.message;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 2);
  }
}

}  // namespace
}  // namespace vrl::diagnostics::testing
