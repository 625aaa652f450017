// The host's learning commands on real SQLite files, read back with SQLite
// itself: the file and its schema, the records as stored, and the store's
// edge cases.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "diagnostics/tests/host_session.h"
#include "diagnostics/tests/learning_records.h"
#include "platform/test_support/test_support.h"

namespace vrl::diagnostics::testing {
namespace {

namespace fs = std::filesystem;

// Two keys that differ in the last letter: kQ serves where a test needs a second profile, or a key
// that does not match the run's own.
constexpr char kP[] = "learning:p";
constexpr char kQ[] = "learning:q";

// The store's refusals share this one code, so the message alone tells the causes apart and is
// compared whole.
std::string store_failed(const std::string& id, const std::string& message) {
  return failure_line_of(id, "LEARNING_STORE_FAILED", message);
}

// Skips the eight characters of "unix-ms:", so "unix-ms:1" gives 1. `std::stoull` throws when no
// digits follow, which fails the test too; callers that only check the form drop the result.
std::uint64_t unix_ms(const std::string& stamp) {
  EXPECT_TRUE(stamp.starts_with("unix-ms:")) << stamp;
  return std::stoull(stamp.substr(8));
}

TEST(LearningHost, LoadCreatesTheFoldersAndAFileAtVersionOne) {
  vrl::testing::TempDir dir;
  // Neither "a" nor "a/b" exists yet, so the load has to make both levels before SQLite can create
  // the file.
  const fs::path db = dir.path() / "a/b/learning.db";
  // Keys sent out of order are stored and answered in byte order.
  const std::string line = R"({"requestId":"1","command":"learning.load","databasePath":)" +
                           json::SortedJson(db.string()).dump() +
                           R"(,"payload":{"schema":"s","profileKey":"learning:p","loaderId":"neoforge"}})" + "\n";
  // `learning_line` would sort the keys before sending them, which is why the line above is
  // written by hand. Sent as schema, profileKey, loaderId, they must come back as loaderId,
  // profileKey, schema.
  const std::string identity = R"({"loaderId":"neoforge","profileKey":"learning:p","schema":"s"})";
  EXPECT_EQ(host_answers(line),
            std::vector<std::string>{success_line(
                "1", R"({"controls":[],"hints":[],"interactions":[],"observations":[],"profile":)" + identity + "}")});

  StoreFile store(db);
  // The version is what a later open goes by: FilesOfOtherVersions shows that a file marked 1 gets
  // no tables created and one marked 2 is refused.
  EXPECT_EQ(store.value("PRAGMA user_version"), "1");
  EXPECT_EQ(
      store.rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
      (std::vector<std::string>{"index|learning_observations_profile", "table|learning_hints",
                                "table|learning_observations", "table|learning_profiles", "table|learning_runs"}));
  EXPECT_EQ(store.rows("SELECT profile_key, identity_json FROM learning_profiles"),
            std::vector<std::string>{std::string(kP) + "|" + identity});
  const std::string created = store.value("SELECT created_at FROM learning_profiles");
  // A profile's first insert gives both columns the same stamp; they part when a later command
  // upserts the profile.
  EXPECT_EQ(created, store.value("SELECT updated_at FROM learning_profiles"));
  unix_ms(created);  // the stamp's form
}

// A rollback journal, which a reader opening the file read-only needs
// nothing beside the file for: a new file keeps one, and one that an
// earlier build switched to a write-ahead log is switched back, its -wal
// and -shm files gone with it.
TEST(LearningHost, TheFileKeepsARollbackJournal) {
  // The second pass builds its file with an earlier host and then switches it to a write-ahead
  // log, a mode SQLite stores in the file itself, so it outlasts the connection that set it.
  for (const bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "a file with a write-ahead log" : "a new file");
    vrl::testing::TempDir dir;
    const fs::path db = dir.path() / "learning.db";
    if (logged) {
      ASSERT_EQ(host_answers(learning_line("1", "learning.load", db.string(), profile_identity(kP))).size(), 1u);
      // This connection must close at the end of the block: SQLite can leave the write-ahead log
      // only while no other connection has the file open.
      StoreFile store(db);
      ASSERT_EQ(store.value("PRAGMA journal_mode = WAL"), "wal");
    }
    EXPECT_EQ(host_answers(learning_line("2", "learning.load", db.string(), profile_identity(kQ))).size(), 1u);
    // The folder is listed before the test opens the file again, so its own connection can neither
    // add nor remove side files. An exact list of one name leaves no room for a -wal, -shm or
    // -journal file.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"learning.db"});
    StoreFile store(db);
    EXPECT_EQ(store.value("PRAGMA journal_mode"), "delete");
    // Two profiles in the logged pass, kP from the first host and kQ from the second, show that
    // switching the journal back lost no rows.
    EXPECT_EQ(store.value("SELECT count(*) FROM learning_profiles"), logged ? "2" : "1");
  }
}

// The load sorts by measured time and then by id, over all the runs of the profile. The three
// observations are chosen so that no simpler order passes: they arrive as b, a, c and their ids
// sort as c, b, a, but the answer must be c, a, b.
TEST(LearningHost, ARunIsRecordedAndLoadedBackInMeasuredOrder) {
  vrl::testing::TempDir dir;
  const std::string db = (dir.path() / "learning.db").string();
  const auto a = observation("r1:observation:2", "r1", kP, "2026-07-11T09:00:01.000Z");
  const auto b = observation("r1:observation:1", "r1", kP, "2026-07-11T09:00:02.000Z");
  // Another run's observation at a's instant sorts by its id, before a.
  const auto c = observation("r0:observation:1", "r2", kP, "2026-07-11T09:00:01.000Z");
  json::SortedJson hint = {{"hintId", "hint-1"}, {"profileKey", kP}, {"minValue", 0.0}, {"maxValue", 1.0}};
  const std::string input =
      learning_line("1", "learning.load", db, profile_identity(kP)) +
      learning_line("2", "learning.start", db, start_payload("r1", kP, "2026-07-11T09:00:00.000Z")) +
      learning_line("3", "learning.observe", db, b) + learning_line("4", "learning.observe", db, a) +
      learning_line("5", "learning.start", db, start_payload("r2", kP, "2026-07-11T09:30:00.000Z")) +
      learning_line("6", "learning.observe", db, c) +
      learning_line("7", "learning.finish", db, completion("r1", kP, "completed"));
  // The first load is answered with empty lists because it comes before anything is recorded. The
  // host takes the lines in order, so both runs are started before the observations that name
  // them.
  EXPECT_EQ(host_answers(input),
            (std::vector<std::string>{
                success_line("1", R"({"controls":[],"hints":[],"interactions":[],"observations":[],"profile":)" +
                                      json::dump_compact(profile_identity(kP)) + "}"),
                success_line("2", R"({"recorded":true})"), success_line("3", R"({"recorded":true})"),
                success_line("4", R"({"recorded":true})"), success_line("5", R"({"recorded":true})"),
                success_line("6", R"({"recorded":true})"), success_line("7", R"({"finished":true})")}));

  {
    // Hints are only read: one written beside the host shows up in the load.
    StoreFile store(db);
    // The hint goes in as the same compact JSON text the host writes for its own records. That
    // text quotes with double quotes, so it can stand inside an SQL string in single quotes.
    store.exec("INSERT INTO learning_hints VALUES ('hint-1', 'learning:p', '" + json::dump_compact(hint) +
               "', '2026-07-11T09:00:00.000Z')");
    // Only r1 was finished, so r2 must still be running. The created_at values are the times given
    // in the start payloads, not the host's clock.
    EXPECT_EQ(
        store.rows("SELECT run_id, profile_key, status, failure_json, created_at FROM learning_runs ORDER BY run_id"),
        (std::vector<std::string>{"r1|learning:p|completed|NULL|2026-07-11T09:00:00.000Z",
                                  "r2|learning:p|running|NULL|2026-07-11T09:30:00.000Z"}));
    EXPECT_EQ(store.value("SELECT context_json FROM learning_runs WHERE run_id = 'r1'"),
              json::dump_compact(run_context("r1", kP, "2026-07-11T09:00:00.000Z")));
    // The comparison inside the query yields 1 when the stored text equals the compact dump byte
    // for byte, so the last column of the expected row checks the whole JSON without repeating it.
    EXPECT_EQ(
        store.rows("SELECT observation_id, run_id, eligible_for_learning, measured_at, observation_json = '" +
                   json::dump_compact(b) + "' FROM learning_observations WHERE observation_id = 'r1:observation:1'"),
        std::vector<std::string>{"r1:observation:1|r1|1|2026-07-11T09:00:02.000Z|1"});
  }
  // A second host process answers this load, so the records must come from the file and not from
  // the memory of the host that recorded them.
  const auto answers = host_answers(learning_line("8", "learning.load", db, profile_identity(kP)));
  ASSERT_EQ(answers.size(), 1u);
  const json::SortedJson loaded = json::parse_sorted(answers[0]).value().at("result");
  EXPECT_EQ(loaded.at("observations"), (json::SortedJson{c, a, b}));
  // `array` is spelled out because braces around a single JSON value may be taken as a copy of it,
  // depending on the compiler, instead of an array of one.
  EXPECT_EQ(loaded.at("hints"), json::SortedJson::array({hint}));
}

// Each case runs its lines on a fresh file and checks the last answer and
// what the file then holds.
TEST(LearningHost, StoreEdgeCases) {
  const std::string t0 = "2026-07-11T09:00:00.000Z";
  const auto start_r1 = [&](const std::string& db) {
    return learning_line("s", "learning.start", db, start_payload("r1", kP, t0));
  };
  // Sets the member even when the failure is null, so the host sees an explicit JSON null, which
  // it must store as an SQL NULL.
  auto finish_with = [](json::SortedJson payload, json::SortedJson failure) {
    payload["failure"] = std::move(failure);
    return payload;
  };
  // A discarded value cannot occur in JSON, so it serves as the mark for leaving the member out; a
  // null would still send the member.
  auto eligible = [&](const std::string& id, json::SortedJson flag) {
    auto payload = observation(id, "r1", kP, t0);
    if (flag.is_discarded()) {
      payload.erase("eligibleForLearning");
    } else {
      payload["eligibleForLearning"] = std::move(flag);
    }
    return payload;
  };
  const json::SortedJson failure_object = {{"code", "E"}, {"message", "x"}};
  const struct {
    const char* name;
    // A function rather than a text, because the database path is known only once the loop has
    // made the case's folder.
    std::function<std::string(const std::string& db)> lines;
    // Only the last answer is compared. What the earlier lines did has to show in the rows.
    std::string last_answer;
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      {"finish naming another profile",
       [&](const std::string& db) {
         // Run r1 exists but belongs to kP. The finish must match both run and profile, so it
         // changes nothing and r1 stays running.
         return start_r1(db) + learning_line("f", "learning.finish", db, completion("r1", kQ, "completed"));
       },
       store_failed("f", "learning run/profile mismatch for run r1 and profile learning:q"),
       "SELECT run_id, status FROM learning_runs",
       {"r1|running"}},
      {"finish naming no run",
       [&](const std::string& db) {
         // An unknown run gets the same mismatch message as a wrong profile; a caller cannot tell
         // the two apart from the answer.
         return start_r1(db) + learning_line("f", "learning.finish", db, completion("r9", kP, "completed"));
       },
       store_failed("f", "learning run/profile mismatch for run r9 and profile learning:p"),
       "SELECT run_id, status FROM learning_runs",
       {"r1|running"}},
      {"finish with a failure",
       [&](const std::string& db) {
         // The failure object is kept as compact JSON text beside the status, not split into
         // columns.
         return start_r1(db) +
                learning_line("f", "learning.finish", db, finish_with(completion("r1", kP, "failed"), failure_object));
       },
       success_line("f", R"({"finished":true})"),
       "SELECT status, failure_json FROM learning_runs",
       {R"(failed|{"code":"E","message":"x"})"}},
      {"a null failure clears the earlier one",
       [&](const std::string& db) {
         // A run may be finished again, and the later finish replaces both status and failure. The
         // status is stored as given: "whatever" is accepted, so there is no fixed list of values.
         return start_r1(db) +
                learning_line("f", "learning.finish", db, finish_with(completion("r1", kP, "failed"), failure_object)) +
                learning_line("g", "learning.finish", db, finish_with(completion("r1", kP, "whatever"), nullptr));
       },
       success_line("g", R"({"finished":true})"),
       "SELECT status, failure_json FROM learning_runs",
       {"whatever|NULL"}},
      {"only a JSON true is eligible",
       [&](const std::string& db) {
         // The flag is not converted: the number 1, the text "true", a missing member and false
         // all store 0, and only the JSON true of o2 stores 1. None of them is a reason to refuse
         // the observation.
         return start_r1(db) + learning_line("1", "learning.observe", db, eligible("o1", 1)) +
                learning_line("2", "learning.observe", db, eligible("o2", true)) +
                learning_line("3", "learning.observe", db, eligible("o3", "true")) +
                learning_line("4", "learning.observe", db, eligible("o4", json::SortedJson::value_t::discarded)) +
                learning_line("5", "learning.observe", db, eligible("o5", false));
       },
       success_line("5", R"({"recorded":true})"),
       "SELECT observation_id, eligible_for_learning FROM learning_observations ORDER BY observation_id",
       {"o1|0", "o2|1", "o3|0", "o4|0", "o5|0"}},
      {"an unknown run leaves no transaction open",
       [&](const std::string& db) {
         // Both observations go to the same host, so o2 can be recorded only if the refusal of o1
         // left its store usable. The single row shows that nothing of o1 was kept.
         return start_r1(db) + learning_line("1", "learning.observe", db, observation("o1", "r9", kP, t0)) +
                learning_line("2", "learning.observe", db, observation("o2", "r1", kP, t0));
       },
       success_line("2", R"({"recorded":true})"),
       "SELECT observation_id FROM learning_observations",
       {"o2"}},
      {"an observation id given twice",
       [&](const std::string& db) {
         // The second observation carries a later time, so the stored time tells whether it
         // replaced the first. It must still be t0: a repeated id is refused, not merged.
         return start_r1(db) + learning_line("1", "learning.observe", db, observation("o1", "r1", kP, t0)) +
                learning_line("2", "learning.observe", db, observation("o1", "r1", kP, "2026-07-12T00:00:00.000Z"));
       },
       store_failed("2",
                    "insert learning observation o1: UNIQUE constraint failed: learning_observations.observation_id"),
       "SELECT observation_id, measured_at FROM learning_observations",
       {"o1|" + t0}},
      {"a run of a profile never stored",
       [&](const std::string& db) {
         // No start comes first, so neither run nor profile exists. The host still creates the
         // file and its tables before the insert fails, which is why the count can be read and is
         // 0.
         return learning_line("1", "learning.observe", db, observation("o1", "r1", kP, t0));
       },
       store_failed("1", "insert learning observation o1: FOREIGN KEY constraint failed"),
       "SELECT count(*) FROM learning_observations",
       {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vrl::testing::TempDir dir;
    const std::string db = (dir.path() / "learning.db").string();
    const auto answers = host_answers(c.lines(db));
    // `back()` on an empty vector is undefined, so a host that gave no answer has to stop the test
    // here.
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back(), c.last_answer);
    StoreFile store(db);
    EXPECT_EQ(store.rows(c.query), c.rows);
  }
}

// The table above sees just the last answer of a case, where the refusal of an unknown run is
// followed by a success. Here the refusal itself is read, with SQLite's cause in its message.
TEST(LearningHost, AnUnknownRunIsRefusedWithTheForeignKeyCause) {
  vrl::testing::TempDir dir;
  const std::string db = (dir.path() / "learning.db").string();
  const auto answers = host_answers(learning_line("s", "learning.start", db, start_payload("r1", kP, "t")) +
                                    learning_line("1", "learning.observe", db, observation("o1", "r9", kP, "t")));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], store_failed("1", "insert learning observation o1: FOREIGN KEY constraint failed"));
  // No transaction was left behind: another connection writes at once.
  StoreFile store(db);
  // BEGIN IMMEDIATE takes the write lock right away, where a plain BEGIN would wait for the first
  // write, so a lock still held on the file would make this statement fail.
  store.exec("BEGIN IMMEDIATE; COMMIT;");
}

TEST(LearningHost, AnUpsertKeepsCreatedAtAndADuplicateRunStillMovesUpdatedAt) {
  vrl::testing::TempDir dir;
  const std::string db = (dir.path() / "learning.db").string();
  // A load is enough to store the profile, so created_at is set by a host that has ended before
  // the two starts below are sent.
  host_answers(learning_line("1", "learning.load", db, profile_identity(kP)));
  std::string created;
  // Stamps planted in the past: the next command's upsert must rewrite updated_at alone.
  const std::string planted = "unix-ms:1";
  {
    StoreFile store(db);
    created = store.value("SELECT created_at FROM learning_profiles");
    // Real stamps count milliseconds, and two commands can fall within the same one. A planted
    // value of 1 differs from any present time, so a rewrite is certain to show.
    store.exec("UPDATE learning_profiles SET updated_at = '" + planted + "'");
  }

  auto changed = profile_identity(kP);
  // The profile key stays the same while another member changes, so the next start updates the
  // existing row instead of adding a profile.
  changed["loaderVersion"] = "21.1.99";
  json::SortedJson payload = start_payload("r1", kP, "t");
  // The second start repeats run r1 under the changed identity. Its profile passes the key check
  // and is upserted before the run's insert fails on the duplicate id.
  const auto answers =
      host_answers(learning_line("2", "learning.start", db, payload) +
                   learning_line("3", "learning.start", db, {{"profile", changed}, {"run", payload["run"]}}));
  EXPECT_EQ(answers, (std::vector<std::string>{
                         success_line("2", R"({"recorded":true})"),
                         store_failed("3", "insert learning run r1: UNIQUE constraint failed: learning_runs.run_id")}));
  StoreFile store(db);
  EXPECT_EQ(store.value("SELECT created_at FROM learning_profiles"), created);
  const std::string updated = store.value("SELECT updated_at FROM learning_profiles");
  EXPECT_NE(updated, planted);
  unix_ms(updated);  // the stamp's form
  // The changed identity was sent only with the refused start, so finding it stored proves that
  // the profile's upsert is kept although the run was not recorded.
  EXPECT_EQ(store.value("SELECT identity_json FROM learning_profiles"), json::dump_compact(changed));
}

TEST(LearningHost, FilesOfOtherVersions) {
  const struct {
    const char* name;
    // Runs on a file that holds nothing else, so the version is 0 unless the statement sets it.
    const char* setup;
    std::string answer;
    // For the foreign table, one query makes three checks: its column x is still there, the names
    // starting with "learning_" number 5 (four tables, the foreign one included, and one index),
    // and the version went from 0 to 1. For the version 1 file, a count of 0 shows that no tables
    // were added.
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      {"a newer file is refused",
       "PRAGMA user_version = 2;",
       store_failed("1", "learning database schema v2 is newer than supported v1"),
       "PRAGMA user_version",
       {"2"}},
      {"a foreign table of a known name is kept",
       "CREATE TABLE learning_runs (x TEXT);",
       success_line("1", R"({"controls":[],"hints":[],"interactions":[],"observations":[],"profile":)" +
                             json::dump_compact(profile_identity(kP)) + "}"),
       "SELECT name FROM pragma_table_info('learning_runs') UNION ALL SELECT count(*) FROM sqlite_master "
       "WHERE name LIKE 'learning_%' UNION ALL SELECT user_version FROM pragma_user_version",
       {"x", "5", "1"}},
      {"a version 1 file is trusted as it is",
       "PRAGMA user_version = 1;",
       store_failed("1", "upsert learning profile learning:p: no such table: learning_profiles"),
       "SELECT count(*) FROM sqlite_master",
       {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vrl::testing::TempDir dir;
    const fs::path db = dir.path() / "learning.db";
    std::string before;
    {
      StoreFile store(db);
      store.exec(c.setup);
    }
    // Taken after the setup's connection has closed, so the bytes are those the host will find.
    before = vrl::testing::read_file(db);
    EXPECT_EQ(host_answers(learning_line("1", "learning.load", db.string(), profile_identity(kP))),
              std::vector<std::string>{c.answer});
    // Only the newer file must stay identical byte for byte; the refusal's text picks out that
    // case.
    if (c.answer.find("newer") != std::string::npos) {
      EXPECT_EQ(vrl::testing::read_file(db), before);
    }
    StoreFile store(db);
    EXPECT_EQ(store.rows(c.query), c.rows);
  }
}

// The payload is checked before the path is touched. The database lies in a folder that does not
// exist, so even a host that only prepared the folder would be caught.
TEST(LearningHost, RefusedRequestsCreateNoFile) {
  auto without = [](json::SortedJson value, const char* key) {
    value.erase(key);
    return value;
  };
  auto with = [](json::SortedJson value, const char* key, json::SortedJson member) {
    value[key] = std::move(member);
    return value;
  };
  // Changes the key inside the run and leaves the profile at kP. "learning:P" differs in case
  // alone and is still a mismatch, while an empty key is refused earlier, by the check for
  // non-empty members.
  auto run_of = [&](const char* key) {
    json::SortedJson payload = start_payload("r1", kP, "t");
    payload["run"]["profileKey"] = key;
    return payload;
  };
  const struct {
    const char* command;
    json::SortedJson payload;
    // A member that is missing, null, empty or not a string, such as the status 5, gets the same
    // "requires non-empty" message, and so does a payload that is an array.
    std::string message;
  } cases[] = {
      {"learning.load", {{"profileKey", ""}}, "learning payload requires non-empty profileKey"},
      {"learning.load", json::SortedJson::array({kP}), "learning payload requires non-empty profileKey"},
      {"learning.start", without(start_payload("r1", kP, "t"), "profile"), "learning run request requires profile"},
      {"learning.start", without(start_payload("r1", kP, "t"), "run"), "learning run request requires run"},
      {"learning.start", run_of("learning:P"), "learning run profileKey does not match exact profile"},
      {"learning.start", run_of(""), "learning payload requires non-empty profileKey"},
      {"learning.finish", without(completion("r1", kP, "x"), "status"), "learning payload requires non-empty status"},
      {"learning.finish", with(completion("r1", kP, "x"), "status", 5), "learning payload requires non-empty status"},
      {"learning.observe", without(observation("o", "r1", kP, "t"), "measuredAt"),
       "learning payload requires non-empty measuredAt"},
      {"learning.observe", with(observation("o", "r1", kP, "t"), "observationId", nullptr),
       "learning payload requires non-empty observationId"},
  };
  for (const auto& c : cases) {
    // The inner parentheses build a std::string first; without them the expression would add two
    // character pointers, which does not compile.
    SCOPED_TRACE(c.command + (" " + c.payload.dump()));
    vrl::testing::TempDir dir;
    const fs::path db = dir.path() / "sub/learning.db";
    EXPECT_EQ(host_answers(learning_line("1", c.command, db.string(), c.payload)),
              std::vector<std::string>{store_failed("1", c.message)});
    // Looks for the folder rather than the file, since a missing folder rules out both.
    EXPECT_FALSE(fs::exists(db.parent_path()));
  }
}

// Read as SQLite URIs, the first and last names would open a database in memory and lose the
// records with the connection, and "file:y.db" would open "y.db".
TEST(LearningHost, APathIsAPlainFileNameNeverAUri) {
  for (const std::string name : {"file:x.db?mode=memory", "file:y.db", "file::memory:"}) {
    SCOPED_TRACE(name);
    vrl::testing::TempDir dir;
    // A copy, not a reference: the vector of answers is gone at the end of this statement.
    const std::string recorded =
        host_answers(learning_line("1", "learning.start", name, start_payload("r1", kP, "t")) +
                         learning_line("2", "learning.observe", name, observation("o1", "r1", kP, "t")),
                     dir.path())
            .back();
    EXPECT_EQ(recorded, success_line("2", R"({"recorded":true})"));
    // Kept, in a file of exactly that name in the host's working folder.
    ASSERT_TRUE(fs::is_regular_file(dir.path() / name));
    // A second host in the same folder has to find the observation, so it was kept on disk under
    // that name and not in the first host's memory.
    const auto answers = host_answers(learning_line("3", "learning.load", name, profile_identity(kP)), dir.path());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(json::parse_sorted(answers[0]).value().at("result").at("observations").size(), 1u);
  }
}

TEST(LearningHost, AFolderThatCannotBeMadeIsReported) {
  vrl::testing::TempDir dir;
  // The temporary stream closes at the end of the statement, so "plain" exists as a regular file
  // before the host starts, and no folder can be made beneath it.
  std::ofstream(dir.path() / "plain") << "x";
  const fs::path db = dir.path() / "plain/sub/learning.db";
  // The message names the whole folder that was wanted, "plain/sub", and not the part of the path
  // that stands in the way, followed by the system's own reason.
  EXPECT_EQ(host_answers(learning_line("1", "learning.load", db.string(), profile_identity(kP))),
            std::vector<std::string>{store_failed(
                "1", "create learning database directory " + db.parent_path().string() + ": Not a directory")});
}

}  // namespace
}  // namespace vrl::diagnostics::testing
