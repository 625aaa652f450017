// "learning runs" and "learning run" over a file the host filled: the
// summaries, their filters and the failures of reading the file.
#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/learning_summary.h"
#include "diagnostics/tests/host_session.h"
#include "diagnostics/tests/learning_records.h"
#include "platform/test_support/test_support.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kP[] = "learning:p";
constexpr char kQ[] = "learning:q";
constexpr char kDesert[] = "minecraft:desert";

// Takes the phase as JSON, not as a string, so that a test can store one of another type, such as
// the number 7.
json::SortedJson observed(const std::string& id, const std::string& run, const std::string& measured_at,
                          json::SortedJson phase, json::SortedJson target_mix, bool eligible) {
  // The profile follows from the run id: only "q1" belongs to Q and any other id falls to P.
  // Another run of Q needs a change here, or its observations would name the wrong profile.
  auto payload = observation(id, run, run == "q1" ? kQ : kP, measured_at);
  payload["phase"] = std::move(phase);
  payload["targetMix"] = std::move(target_mix);
  payload["eligibleForLearning"] = eligible;
  return payload;
}

// Runs p1 (three observations, desert 3, -2, 0 in measured order, one of
// them failed) and p2 (none) of P, q1 of Q with one observation;
// started p1, then q1, then p2.
class LearningSummary : public ::testing::Test {
 protected:
  // Fills one store for the whole suite. The tests of the fixture only read it, so they can run in
  // any order; a test that wrote to it would change the counts the others expect.
  static void SetUpTestSuite() {
    // Has to come first, since path() dereferences dir_.
    dir_ = new vrl::testing::TempDir();
    const std::string db = path();
    json::SortedJson failed = completion("p1", kP, "failed");
    failed["failure"] = {{"message", "boom"}};
    // The observations of p1 are sent as 3, 1, 2 while their measured times run 1, 2, 3. A summary
    // that took them in the order they were sent would report -2 as the last percent; by measured
    // time it is 0, from p1:3.
    const std::string input =
        learning_line("1", "learning.start", db, start_payload("p1", kP, "2026-07-11T09:00:00.000Z")) +
        learning_line("2", "learning.start", db, start_payload("q1", kQ, "2026-07-11T09:10:00.000Z")) +
        learning_line("3", "learning.start", db, start_payload("p2", kP, "2026-07-11T09:20:00.000Z")) +
        learning_line("4", "learning.observe", db,
                      observed("p1:3", "p1", "2026-07-11T09:00:03.000Z", "final_validation", {{kDesert, 0}}, true)) +
        learning_line("5", "learning.observe", db,
                      observed("p1:1", "p1", "2026-07-11T09:00:01.000Z", "primary_exploration", {{kDesert, 3}}, true)) +
        learning_line("6", "learning.observe", db,
                      observed("p1:2", "p1", "2026-07-11T09:00:02.000Z", 7, {{kDesert, -2.0}}, false)) +
        learning_line("7", "learning.observe", db,
                      observed("q1:1", "q1", "2026-07-11T09:10:01.000Z", "primary_exploration",
                               json::SortedJson::object(), true)) +
        learning_line("8", "learning.finish", db, failed);
    // Stops at the first refused line and prints its answer, so a store that was filled wrongly
    // shows up here and not only as odd counts in the tests.
    for (const auto& answer : host_answers(input)) ASSERT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string path() { return (dir_->path() / "learning.db").string(); }

  // The options start with the subcommand, "run" or "runs", and include --json, because the output
  // is parsed for its result.
  static json::SortedJson summary(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"learning"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return result_of(run_diagnostics(arguments));
  }

  // Keeps the order of the output, so comparing the ids also checks how the runs are sorted.
  static std::vector<std::string> run_ids(const json::SortedJson& result) {
    std::vector<std::string> ids;
    for (const auto& run : result.at("runs")) ids.push_back(run.at("runId"));
    return ids;
  }

  // Static because the suite's set-up is static and GoogleTest makes a new fixture object for each
  // test.
  static vrl::testing::TempDir* dir_;
};

vrl::testing::TempDir* LearningSummary::dir_ = nullptr;

TEST_F(LearningSummary, OneRunWithItsTargetWrittenWhole) {
  const ProgramRun run =
      run_diagnostics({"learning", "run", "--json", "--db", path(), "--run-id", "p1", "--target-biome", kDesert});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The phase counts add up to 2 for three observations: p1:2 has the number 7 as its phase and is
  // counted under no name. It is also the one that is not eligible, which leaves 2 of 3. The
  // samples 3, -2, 0 in measured order give one positive sample, a maximum of 3 and a last value
  // of 0. The profile key is null because no profile filter was given.
  EXPECT_EQ(
      with_request_id_masked(run),
      R"({"schema":"veyra.vrl.cli-response.v1","requestId":"ID","ok":true,"result":{"observationCount":3,)"
      R"("profileFound":true,"profileKey":null,"runs":[{"eligibleObservationCount":2,"failure":{"message":"boom"},)"
      R"("goalKey":"group:desert:80:1","observationCount":3,"phaseCounts":{"final_validation":1,)"
      R"("primary_exploration":1},"profileKey":"learning:p","runId":"p1","startedAt":"2026-07-11T09:00:00.000Z",)"
      R"("status":"failed","targetMeasurements":{"lastPercent":0.0,"maxPercent":3.0,"positiveSamples":1,)"
      R"("samples":3,"target":"minecraft:desert"}}]},"error":null})"
      "\n");
}

TEST_F(LearningSummary, RunsNewestFirstUnderEitherFilter) {
  // The start times are 09:20 for p2, 09:10 for q1 and 09:00 for p1, hence the order. The
  // observations are summed over the listed runs: 3 + 1 + 0 = 4 for all of them and 3 + 0 = 3 for
  // P. Without a filter the profile counts as found. An empty profile key is still a filter, one
  // that matches nothing, and is not the same as leaving the option out.
  const struct {
    std::vector<std::string> options;
    json::SortedJson profile_key;
    bool found;
    std::vector<std::string> runs;
    std::uint64_t observations;
  } cases[] = {
      {{}, nullptr, true, {"p2", "q1", "p1"}, 4},
      {{"--profile-key", kP}, kP, true, {"p2", "p1"}, 3},
      {{"--profile-key", "learning:none"}, "learning:none", false, {}, 0},
      {{"--profile-key", ""}, "", false, {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = {"runs", "--json", "--db", path()};
    options.insert(options.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(options));
    const json::SortedJson result = summary(options);
    EXPECT_EQ(result.at("profileKey"), c.profile_key);
    EXPECT_EQ(result.at("profileFound"), c.found);
    EXPECT_EQ(run_ids(result), c.runs);
    EXPECT_EQ(result.at("observationCount"), c.observations);
  }
}

TEST_F(LearningSummary, RunsWithoutObservationsOrTargetEntriesCountZero) {
  const json::SortedJson result =
      summary({"runs", "--json", "--db", path(), "--target-biome", kDesert, "--profile-key", kQ});
  // The single observation of q1 has an empty target mix. It still counts as a sample, with 0
  // percent for the desert, so samples is 1 while nothing is positive.
  const json::SortedJson expected_q1 = {
      {"lastPercent", 0.0}, {"maxPercent", 0.0}, {"positiveSamples", 0}, {"samples", 1}, {"target", kDesert}};
  EXPECT_EQ(result.at("runs").at(0).at("targetMeasurements"), expected_q1);
  // Run p2 was started but got no observation and no completion, so it is still running and has no
  // failure. An empty target biome is a target like any other: the measurements are present and
  // name "".
  const json::SortedJson p2 = summary({"run", "--json", "--db", path(), "--run-id", "p2", "--target-biome", ""});
  const json::SortedJson& run = p2.at("runs").at(0);
  EXPECT_EQ(run.at("observationCount"), 0);
  EXPECT_EQ(run.at("phaseCounts"), json::SortedJson::object());
  EXPECT_EQ(run.at("status"), "running");
  EXPECT_EQ(run.at("failure"), nullptr);
  EXPECT_EQ(run.at("targetMeasurements").at("samples"), 0);
  EXPECT_EQ(run.at("targetMeasurements").at("target"), "");
  // Only leaving out --target-biome makes the measurements null.
  EXPECT_EQ(summary({"run", "--json", "--db", path(), "--run-id", "p2"}).at("runs").at(0).at("targetMeasurements"),
            nullptr);
}

// The maximum never falls below zero: -1 and -5 give a maximum of 0, while the last value stays
// -5. A sample of exactly 0 is not positive, so 3, -2, 0 count one. No samples at all give zeros
// throughout.
TEST(LearningSummaryTargets, SamplesGiveCountsMaximumAndLast) {
  const struct {
    std::vector<double> samples;
    std::uint64_t positive;
    double max;
    double last;
  } cases[] = {
      {{}, 0, 0.0, 0.0},
      {{3.0, -2.0, 0.0}, 1, 3.0, 0.0},
      {{-1.0, -5.0}, 0, 0.0, -5.0},
      {{0.5, 12.25, 7.0}, 3, 12.25, 7.0},
  };
  // Comparing doubles exactly is sound here, because the expected maximum and last value are
  // either one of the samples or zero, not the outcome of rounding arithmetic.
  for (const auto& c : cases) {
    const auto measured = summarize_target_measurements(c.samples, "t");
    EXPECT_EQ(measured.samples, c.samples.size());
    EXPECT_EQ(measured.positiveSamples, c.positive);
    EXPECT_EQ(measured.maxPercent, c.max);
    EXPECT_EQ(measured.lastPercent, c.last);
  }
}

// The summaries open the store read-only: they read it where its folder may
// not be written, and leave nothing beside it where it may. Root writes any
// folder, so as root the reader runs as the user nobody (through setpriv) in
// a folder and on a file that root owns and others may only read; as anyone
// else the folder is made read-only.
TEST(LearningSummaryReadOnly, AStoreIsReadWhereItsFolderMayNotBeWrittenAndNothingIsMadeBesideIt) {
  constexpr char kSetpriv[] = "/usr/bin/setpriv";
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "a folder the reader may write" : "a folder the reader may not write");
    vrl::testing::TempDir dir;
    // The reader may run as another user and has to pass through this directory to reach the
    // store, so others need the right to enter it.
    fs::permissions(dir.path(), fs::perms(0755));
    // The test does not create this folder; it is there once the host has stored the records.
    const fs::path folder = dir.path() / "store";
    const fs::path db = folder / "learning.db";
    const auto recorded =
        host_answers(learning_line("1", "learning.start", db.string(), start_payload("r1", kP, "t")) +
                     learning_line("2", "learning.observe", db.string(), observation("r1:1", "r1", kP, "t")));
    ASSERT_EQ(recorded.back(), success_line("2", R"({"recorded":true})"));
    std::vector<std::string> launcher;
    // The launcher stays empty unless the process is root and the folder is to be unwritable; the
    // reader then starts directly as the current user.
    if (!writable && ::geteuid() == 0) {
      ASSERT_TRUE(fs::exists(kSetpriv)) << "setpriv runs the reader as another user";
      // Clearing the supplementary groups matters as much as changing the ids, since a group kept
      // from root could still grant access.
      launcher = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
      // Set outright so that the modes do not depend on the umask: others may list and enter the
      // folder and read the file, but write neither.
      fs::permissions(folder, fs::perms(0755));
      fs::permissions(db, fs::perms(0644));
    } else if (!writable) {
      // Takes away only the write permission; reading and entering the folder have to stay
      // possible for the store to be opened.
      fs::permissions(folder, fs::perms(0555));
    }

    const ProgramRun run =
        finish_child(spawn_diagnostics({"learning", "runs", "--db", db.string(), "--json"}, false, {}, launcher));
    // Gives the write permission back before the checks, because a user other than root could not
    // delete the file from a read-only folder when the temporary directory is cleaned up.
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    if (run.exit_code == 0) {
      EXPECT_EQ(result_of(run).at("observationCount"), 1);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // SQLite's companion files, such as a journal, a -wal or a -shm file, would appear here as
    // further names.
    EXPECT_EQ(names, std::vector<std::string>{"learning.db"});
  }
}

TEST(LearningSummaryFailures, FilesThatCannotBeSummarised) {
  vrl::testing::TempDir dir;
  const fs::path missing = dir.path() / "missing.db";
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  // A new SQLite file has user_version 0, which is the "found v0" of the expected message.
  const fs::path unmigrated = dir.path() / "v0.db";
  { StoreFile(unmigrated).exec("CREATE TABLE t (x)"); }
  // The host fills a file; then one of two runs gets an observation that
  // does not parse: it fails the summary although its run is listed second.
  const fs::path broken = dir.path() / "broken.db";
  host_answers(learning_line("1", "learning.start", broken.string(), start_payload("a", kP, "2026-01-01")) +
               learning_line("2", "learning.start", broken.string(), start_payload("b", kP, "2026-01-02")) +
               learning_line("3", "learning.observe", broken.string(), observation("a:1", "a", kP, "2026-01-01")) +
               learning_line("4", "learning.observe", broken.string(), observation("b:1", "b", kP, "2026-01-02")));
  { StoreFile(broken).exec("UPDATE learning_observations SET observation_json = '{' WHERE observation_id = 'a:1'"); }

  // An empty code marks a case that has to succeed: run b can be summarised alone although a:1 of
  // the same file is broken. The first argument is taken as the subcommand whatever it looks like,
  // so in "--db x runs" the x is left over as a positional, and in "--db --db x" the second --db
  // is the option. An empty --run-id counts as missing.
  const struct {
    std::vector<std::string> arguments;
    std::string code;
    std::string message;  // its start for the codes whose cause is SQLite's or the reader's
  } cases[] = {
      {{"runs", "--db", missing.string()},
       "LEARNING_DATABASE_NOT_FOUND",
       "learning database does not exist: " + missing.string()},
      {{"runs", "--db", folder.string()},
       "LEARNING_DATABASE_INVALID",
       "open read-only learning database " + folder.string() + ": "},
      {{"runs", "--db", unmigrated.string()}, "LEARNING_DATABASE_INVALID", "expected learning schema v1, found v0"},
      {{"run", "--db", broken.string(), "--run-id", "zzz"}, "RUN_NOT_FOUND", "learning run zzz was not found"},
      {{"runs", "--db", broken.string()}, "OBSERVATION_JSON_INVALID", "parse learning observation a:1: "},
      {{"run", "--db", broken.string(), "--run-id", "b"}, "", ""},
      // The command-line front: the word first, --db before the word is looked at.
      {{}, "ARGUMENT_INVALID", "missing learning subcommand"},
      {{"walk"}, "ARGUMENT_INVALID", "missing required option --db"},
      {{"walk", "--db", "x"}, "ARGUMENT_INVALID", "unknown learning subcommand walk"},
      {{"--db", "x", "runs"}, "ARGUMENT_INVALID", "unexpected positional argument x"},
      {{"--db", "--db", "x"}, "ARGUMENT_INVALID", "unknown learning subcommand --db"},
      {{"run", "--db", "x", "--profile-key", "p"}, "ARGUMENT_INVALID", "unknown option --profile-key"},
      {{"runs", "--db", "x", "--run-id", "r"}, "ARGUMENT_INVALID", "unknown option --run-id"},
      {{"run", "--db", "x", "--run-id", ""}, "ARGUMENT_INVALID", "missing required option --run-id"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"learning"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // With no arguments, --json would itself stand where the subcommand belongs, so that case runs
    // without it; its output is parsed as JSON all the same.
    if (!c.arguments.empty()) arguments.push_back("--json");
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = run_diagnostics(arguments);
    const auto envelope = json::parse_sorted(run.out).value();
    if (c.code.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      continue;
    }
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(envelope.at("error").at("code"), c.code);
    const std::string message = envelope.at("error").at("message");
    // An expected message that ends in ": " is only a prefix. The real one has to be longer, so an
    // error that lost its cause fails the check.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
  // SQLite creates a missing file when it is opened in its default mode, so a lookup that failed
  // must not have left one behind.
  EXPECT_FALSE(fs::exists(missing));
  // The summaries only read.
  EXPECT_EQ(StoreFile(unmigrated).value("PRAGMA user_version"), "0");
}

}  // namespace
}  // namespace vrl::diagnostics::testing
