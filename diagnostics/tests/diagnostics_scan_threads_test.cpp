// The sampling commands split their rows over --threads threads: on the real
// deeper-oceans datapack, one thread and several answer the same bytes and
// write the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "diagnostics/tests/diagnostics_process.h"
#include "platform/test_support/zip_fixture.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

// Checks that the thread count changes neither the answer nor the written file of the sampling
// commands. The suite packs the real datapack into one shared temporary profile. For each command
// the run with one thread becomes the reference, and the runs with three and eight threads are
// compared with it byte for byte. A second test checks that counts outside the accepted range are
// refused before the profile is read.
constexpr char kDeeper[] = "datapack_zip:datapacks/deeper-oceans.zip";

class DiagnosticsScanThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vrl::testing::TempDir();
    vrl::testing::write_zip_of_folder(profile() / "datapacks/deeper-oceans.zip",
                                      vrl::testing::realdata_dir() / "datapacks/deeper-oceans");
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path profile() { return dir_->path() / "profile"; }
  static fs::path output() { return dir_->path() / "fixture"; }

  static vrl::testing::TempDir* dir_;
};

vrl::testing::TempDir* DiagnosticsScanThreads::dir_ = nullptr;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so callers need another check that something was written.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DiagnosticsScanThreads, OneThreadAndSeveralGiveTheSameBytes) {
  const std::vector<std::string> source = {"--json", "--profile", profile().string(), "--source", kDeeper};
  const std::vector<std::string> probe_region = {"--min-x",   "-4096",        "--min-z", "-4096", "--max-x",     "4096",
                                                 "--max-z",   "4096",         "--kind",  "noise", "--grid-size", "40",
                                                 "--pointer", "/firstOctave", "--value", "-9"};
  // Both sides span 256 blocks, and 256 / 2 gives 128 cells a side. --force is needed because each
  // run writes to the same output path.
  const std::vector<std::string> export_region = {"--min-x", "-128", "--min-z", "-96", "--max-x", "128",
                                                  "--max-z", "160",  "--step",  "2",   "--force"};
  // The flag writes_output decides whether the export region and --output are added and whether a
  // file is read back. The probe cases get their region by command name instead.
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> rest;
    bool writes_output;
  } cases[] = {
      // 64 rows: sixteen bands.
      {"analytics region",
       {"analytics", "region"},
       {"--grid-size", "64", "--min-x", "-8192", "--min-z", "-8192", "--max-x", "8192", "--max-z", "8192"},
       false},
      // The temperature moves biomes only: the candidate keeps the baseline's surfaces.
      {"probe, biomes only", {"probe"}, {"--resource", "minecraft:temperature"}, false},
      // The continentalness moves the terrain: both scans search every surface.
      {"probe, terrain", {"probe"}, {"--resource", "minecraft:continentalness"}, false},
      // 128 x 128 cells: a tile of 130 cells a side, nine bands of rows.
      {"terrain export, json", {"terrain", "export"}, {"--format", "json"}, true},
      {"terrain export, binary", {"terrain", "export"}, {"--format", "binary", "--biomes", "off"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.command;
    arguments.insert(arguments.end(), source.begin(), source.end());
    arguments.insert(arguments.end(), c.rest.begin(), c.rest.end());
    if (c.command.front() == "probe") arguments.insert(arguments.end(), probe_region.begin(), probe_region.end());
    if (c.writes_output) {
      arguments.insert(arguments.end(), export_region.begin(), export_region.end());
      arguments.insert(arguments.end(), {"--output", output().string()});
    }
    std::string one_thread_answer;
    std::string one_thread_file;
    // "1" has to stay first: that pass stores the reference the later passes are compared with.
    for (const char* threads : {"1", "3", "8"}) {
      std::vector<std::string> run_arguments = arguments;
      run_arguments.insert(run_arguments.end(), {"--threads", threads});
      const ProgramRun run = run_diagnostics(run_arguments);
      ASSERT_EQ(run.exit_code, 0) << c.name << " " << threads << run.out << run.err;
      const std::string answer = with_request_id_masked(run);
      // The file is read right after its run because the next run replaces it.
      const std::string file = c.writes_output ? read_bytes(output()) : std::string();
      if (std::string_view(threads) == "1") {
        one_thread_answer = answer;
        one_thread_file = file;
        if (c.writes_output) {
          // 128 x 128 is 16384, so the file must hold more than one byte per cell. Without this,
          // outputs that were missing or empty in all the runs would compare as equal.
          EXPECT_GT(file.size(), 128u * 128u) << c.name;
        }
        continue;
      }
      EXPECT_EQ(answer, one_thread_answer) << c.name << " with " << threads << " threads";
      // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files.
      EXPECT_TRUE(file == one_thread_file) << c.name << " with " << threads << " threads";
    }
  }
}

// Every sampling command takes the option and refuses what is not a count
// before it loads the profile.
TEST_F(DiagnosticsScanThreads, CommandsRefuseThreadCountsOutsideOneTo256) {
  const std::vector<std::string> region = {"--min-x", "0", "--min-z", "0", "--max-x", "64", "--max-z", "64"};
  const std::vector<std::vector<std::string>> commands = {
      {"analytics", "region", "--grid-size", "4"},
      {"probe", "--grid-size", "4", "--kind", "noise", "--resource", "r", "--pointer", "/a", "--value", "1"},
      {"terrain", "export", "--step", "4", "--output", (dir_->path() / "never-written").string()},
  };
  for (const auto& command : commands) {
    // 0 and 257 lie just outside the range; the rest are negative, fractional, a word and the
    // empty text. The empty text is refused like the others and not treated as an option left out.
    for (const char* threads : {"0", "257", "-1", "2.5", "all", ""}) {
      std::vector<std::string> arguments = command;
      arguments.insert(arguments.end(), region.begin(), region.end());
      // The profile folder does not exist and no source is given. A command that looked at either
      // before the thread count would answer with a different message.
      arguments.insert(arguments.end(),
                       {"--json", "--profile", (dir_->path() / "absent").string(), "--threads", threads});
      const ProgramRun run = run_diagnostics(arguments);
      EXPECT_EQ(run.exit_code, 2) << command.front() << " " << threads;
      EXPECT_EQ(with_request_id_masked(run), failure_line("ARGUMENT_INVALID", "--threads must be an integer 1..256"))
          << command.front() << " " << threads;
    }
  }
}

}  // namespace
}  // namespace vrl::diagnostics::testing
