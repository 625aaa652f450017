/*
 * Reads what is stored under one profile key into memory. Three queries, each with the key as its
 * one parameter, are prepared, stepped row by row and turned into records with their JSON parsed.
 * Helpers return the bare cause of a failure, and the loaders add which table or row they were
 * reading. No transaction is opened here, so a caller that already holds one decides whether the
 * three queries see the same state.
 */
#include "diagnostics/learning_knowledge.h"

#include <initializer_list>

namespace vrl::diagnostics {
namespace {

// A query with the profile key bound as ?1.
Result<SqliteStatement> prepare_profile_query(sqlite3* connection, std::string_view sql,
                                              const std::string& profile_key) {
  auto statement = prepare_statement(connection, sql);
  if (!statement) return fail(statement.error());
  if (auto bound = bind_text(statement->get(), 1, profile_key); !bound) return fail(bound.error());
  return std::move(*statement);
}

// SQLITE_ROW, SQLITE_DONE, or the failure's cause.
Result<bool> next_row(sqlite3* connection, sqlite3_stmt* statement) {
  const int stepped = sqlite3_step(statement);
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  // The cause is fetched right after the failed step, before another call on the connection can
  // replace it.
  return fail(sqlite_cause(connection));
}

// Takes pairs of zero-based result column and expected storage class. SQLite's declared column
// types are only a preference, so a TEXT column can hold a blob, which reading as text would
// silently convert. Call this before any value of the row is read, because sqlite3_column_type is
// no longer reliable after a conversion. A NULL fails the check too.
Status expect_types(sqlite3_stmt* statement, std::initializer_list<std::pair<int, int>> columns) {
  for (auto [column, type] : columns) {
    if (sqlite3_column_type(statement, column) != type) {
      return fail(std::string("column ") + sqlite3_column_name(statement, column) + " has an unexpected type");
    }
  }
  return {};
}

Result<std::optional<json::SortedJson>> load_identity(sqlite3* connection, const std::string& key) {
  auto query =
      prepare_profile_query(connection, "SELECT identity_json FROM learning_profiles WHERE profile_key = ?1", key);
  if (!query) return fail("load learning profile " + key + ": " + query.error());
  auto row = next_row(connection, query->get());
  if (!row) return fail("load learning profile " + key + ": " + row.error());
  // No row is a success with an empty optional, so callers can tell an unknown profile from a
  // failed read. The key is the table's primary key, so one step is enough.
  if (!*row) return std::optional<json::SortedJson>();
  auto identity = json::parse_sorted(column_text(query->get(), 0));
  if (!identity) return fail("parse learning_profiles row " + key + ": " + identity.error());
  return std::optional<json::SortedJson>(std::move(*identity));
}

Result<std::vector<LearningObservationRecord>> load_observations(sqlite3* connection, const std::string& key) {
  // Times are compared as text, not as numbers: "unix-ms:999" sorts after "unix-ms:1000". The
  // order follows time only among values of one format and width. The id settles equal times, so
  // repeated loads give the same order.
  auto query = prepare_profile_query(connection,
                                     "SELECT observation_id, run_id, profile_key, observation_json, "
                                     "eligible_for_learning, measured_at FROM learning_observations "
                                     "WHERE profile_key = ?1 ORDER BY measured_at, observation_id",
                                     key);
  if (!query) return fail("prepare learning observation load: " + query.error());
  sqlite3_stmt* statement = query->get();
  std::vector<LearningObservationRecord> observations;
  while (true) {
    auto row = next_row(connection, statement);
    if (!row) return fail("query learning observations for " + key + ": " + row.error());
    if (!*row) return observations;
    auto typed = expect_types(statement, {{0, SQLITE_TEXT},
                                          {1, SQLITE_TEXT},
                                          {2, SQLITE_TEXT},
                                          {3, SQLITE_TEXT},
                                          {4, SQLITE_INTEGER},
                                          {5, SQLITE_TEXT}});
    if (!typed) return fail("read learning observation for " + key + ": " + typed.error());
    LearningObservationRecord record;
    // Read ahead of the JSON so that a parse failure can name its row.
    record.observationId = column_text(statement, 0);
    auto observation = json::parse_sorted(column_text(statement, 3));
    if (!observation)
      return fail("parse learning_observations row " + record.observationId + ": " + observation.error());
    record.runId = column_text(statement, 1);
    record.profileKey = column_text(statement, 2);
    record.observation = std::move(*observation);
    // The class check above guarantees an integer here; any value but 0 counts as eligible.
    record.eligibleForLearning = sqlite3_column_int64(statement, 4) != 0;
    record.measuredAt = column_text(statement, 5);
    observations.push_back(std::move(record));
  }
}

Result<std::vector<LearningHintRecord>> load_hints(sqlite3* connection, const std::string& key) {
  auto query = prepare_profile_query(connection,
                                     "SELECT hint_id, profile_key, hint_json, updated_at FROM learning_hints "
                                     "WHERE profile_key = ?1 ORDER BY updated_at, hint_id",
                                     key);
  if (!query) return fail("prepare learning hint load: " + query.error());
  sqlite3_stmt* statement = query->get();
  std::vector<LearningHintRecord> hints;
  while (true) {
    auto row = next_row(connection, statement);
    if (!row) return fail("query learning hints for " + key + ": " + row.error());
    if (!*row) return hints;
    // One row of the wrong shape fails the whole load instead of being skipped, so a caller never
    // takes a shortened list for a complete one.
    auto typed = expect_types(statement, {{0, SQLITE_TEXT}, {1, SQLITE_TEXT}, {2, SQLITE_TEXT}, {3, SQLITE_TEXT}});
    if (!typed) return fail("read learning hint for " + key + ": " + typed.error());
    // SQLite's text pointers end with the next step, so the texts are copied into the record's own
    // strings and the JSON is parsed before the loop goes round.
    LearningHintRecord record;
    record.hintId = column_text(statement, 0);
    auto hint = json::parse_sorted(column_text(statement, 2));
    if (!hint) return fail("parse learning_hints row " + record.hintId + ": " + hint.error());
    record.profileKey = column_text(statement, 1);
    record.hint = std::move(*hint);
    record.updatedAt = column_text(statement, 3);
    hints.push_back(std::move(record));
  }
}

}  // namespace

Result<LearningProfileKnowledge> load_profile_knowledge(sqlite3* connection, const std::string& profile_key) {
  LearningProfileKnowledge knowledge;
  auto profile = load_identity(connection, profile_key);
  if (!profile) return fail(profile.error());
  // The result holds an optional of its own: an absent profile row passes through as empty, and
  // the observations and hints are queried all the same.
  knowledge.profile = std::move(*profile);
  auto observations = load_observations(connection, profile_key);
  if (!observations) return fail(observations.error());
  knowledge.observations = std::move(*observations);
  auto hints = load_hints(connection, profile_key);
  if (!hints) return fail(hints.error());
  knowledge.hints = std::move(*hints);
  return knowledge;
}

}  // namespace vrl::diagnostics
