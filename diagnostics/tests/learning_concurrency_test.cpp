// One store file shared by processes: a host recording observations while
// the command line summarises, and a host killed in the middle of a stream.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "diagnostics/tests/host_session.h"
#include "diagnostics/tests/learning_records.h"
#include "platform/test_support/test_support.h"

namespace vrl::diagnostics::testing {
namespace {

// The profile key that the run and its observations carry in both tests, so that they all land
// under one profile in the store.
constexpr char kP[] = "learning:p";

// Five digits with leading zeros make text order equal number order: 2 gives "o-00002" and 10
// gives "o-00010", where bare numbers would sort 10 before 2. The kill test relies on this for its
// ORDER BY.
std::string observation_id(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "o-%05d", n);
  return id;
}

// The request id is the bare number and the observation id the padded one, so the nth answer can
// be matched to the nth line while the stored rows still sort.
std::string observe_line(const std::string& db, int n) {
  return learning_line(std::to_string(n), "learning.observe", db,
                       observation(observation_id(n), "r1", kP, "2026-07-11T09:00:00.000Z"));
}

// Observations need a stored run, or the foreign key refuses them. This host has ended before the
// function returns, so the file and its tables exist when the next process opens them.
void start_run(const std::string& db) {
  const auto answers = host_answers(learning_line("s", "learning.start", db, start_payload("r1", kP, "t")));
  ASSERT_EQ(answers, std::vector<std::string>{success_line("s", R"({"recorded":true})")});
}

TEST(LearningConcurrency, SummariesReadConsistentStatesWhileAHostWrites) {
  vrl::testing::TempDir dir;
  const std::string db = (dir.path() / "learning.db").string();
  start_run(db);
  constexpr int kObservations = 300;
  std::string input;
  for (int n = 1; n <= kObservations; ++n) input += observe_line(db, n);

  // The atomic flag is what the loop below may read while the thread runs; `host` itself is a
  // plain object and is read after the join.
  std::atomic<bool> host_done = false;
  ProgramRun host;
  std::thread writer([&] {
    host = finish_child(spawn_diagnostics({"host"}, true), input);
    host_done = true;
  });
  std::vector<std::uint64_t> seen;
  bool last = false;
  while (!last) {
    // Read the flag before taking the summary. If it is already true, the host had ended and this
    // summary must hold all 300 observations; read afterwards, it could end the loop on a summary
    // taken before the last write.
    last = host_done;
    const ProgramRun run = run_diagnostics({"learning", "runs", "--json", "--db", db});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const json::SortedJson result = json::parse_sorted(run.out).value().at("result");
    const json::SortedJson& summary = result.at("runs").at(0);
    const std::uint64_t count = summary.at("observationCount");
    // One state of the file: every count of the summary tells the same story.
    EXPECT_EQ(result.at("observationCount"), count);
    EXPECT_EQ(summary.at("eligibleObservationCount"), count);
    // With nothing recorded yet, the phase counts are expected as an empty object, not as a phase
    // counted 0.
    const json::SortedJson phases =
        count == 0 ? json::SortedJson::object() : json::SortedJson{{"primary_exploration", count}};
    EXPECT_EQ(summary.at("phaseCounts"), phases);
    // Observations are only added here, so a later summary may repeat the previous count but not
    // fall below it.
    EXPECT_TRUE(seen.empty() || seen.back() <= count);
    seen.push_back(count);
  }
  writer.join();
  EXPECT_EQ(host.exit_code, 0) << host.err;
  const auto answers = lines_of(host.out);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kObservations));
  for (int n = 1; n <= kObservations; ++n) {
    EXPECT_EQ(answers[n - 1], success_line(std::to_string(n), R"({"recorded":true})"));
  }
  EXPECT_EQ(seen.back(), static_cast<std::uint64_t>(kObservations));
  std::cout << "summaries read while the host wrote: " << seen.size() << "\n";
}

TEST(LearningConcurrency, AHostKilledInAStreamLeavesAnIntactPrefix) {
  vrl::testing::TempDir dir;
  const std::string db = (dir.path() / "learning.db").string();
  start_run(db);
  constexpr int kAnswered = 40;
  constexpr int kUnanswered = 40;
  {
    HostSession host;
    for (int n = 1; n <= kAnswered; ++n) {
      host.send(observe_line(db, n));
      ASSERT_EQ(host.read_line(), success_line(std::to_string(n), R"({"recorded":true})"));
    }
    // More lines in flight; once the host is working through them the kill
    // lands somewhere among them.
    for (int n = kAnswered + 1; n <= kAnswered + kUnanswered; ++n) host.send(observe_line(db, n));
    // Ten of the forty answers (40 / 4) are awaited, which proves the host is inside the second
    // batch when it is killed.
    for (int n = kAnswered + 1; n <= kAnswered + kUnanswered / 4; ++n) {
      ASSERT_EQ(host.read_line(), success_line(std::to_string(n), R"({"recorded":true})"));
    }
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(host.kill_and_wait(), 128 + SIGKILL);
  }
  // The connection is opened for writing, so SQLite can roll back a journal that the killed host
  // left behind.
  StoreFile store(db);
  EXPECT_EQ(store.value("PRAGMA integrity_check"), "ok");
  const auto ids = store.rows("SELECT observation_id FROM learning_observations ORDER BY observation_id");
  // An answer promises that the observation is kept, so at least 40 + 10 = 50 rows must be there,
  // and at most the 80 that were sent.
  ASSERT_GE(ids.size(), static_cast<std::size_t>(kAnswered + kUnanswered / 4));
  ASSERT_LE(ids.size(), static_cast<std::size_t>(kAnswered + kUnanswered));
  // Comparing by position rules out gaps as well: row 0 must be "o-00001", row 1 "o-00002", and so
  // on to the last one kept.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], observation_id(static_cast<int>(i) + 1));
  std::cout << "observations kept: " << ids.size() << "\n";
}

}  // namespace
}  // namespace vrl::diagnostics::testing
