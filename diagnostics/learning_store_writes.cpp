/*
 * Writes profiles, runs and observations over a connection the caller has opened. Each function
 * first turns its JSON into text, so a value that cannot be serialized fails before any SQL runs,
 * then gives one statement and its parameters to run_statement and puts the record's key in front
 * of any error. Profile and run writes open no transaction and commit on their own unless the
 * caller holds one; an observation brings its own. With foreign keys enforced, rows have to arrive
 * in the order profile, run, observation.
 */
#include "diagnostics/learning_store_writes.h"

#include <chrono>
#include <exception>

namespace vrl::diagnostics {
namespace {

// The writer refuses text that is not UTF-8; that is its one failure.
Result<std::string> compact_json(const json::SortedJson& value) {
  // The JSON library reports this by throwing; it is caught here so that callers see an ordinary
  // error.
  try {
    return json::dump_compact(value);
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
}

// Keeps an absent value apart from a JSON null: the first stays an empty optional, the second
// becomes the four characters null.
Result<std::optional<std::string>> compact_optional_json(const std::optional<json::SortedJson>& value) {
  if (!value) return std::optional<std::string>();
  auto text = compact_json(*value);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Binds every parameter in order and steps the statement once to its end.
struct Parameter {
  // `kind` says which one of the other members is read. They are a view and a pointer, not copies,
  // so the strings and optionals they refer to must live until run_statement returns.
  enum class Kind { text, optional_text, integer } kind;
  std::string_view text;
  const std::optional<std::string>* optional_text = nullptr;
  std::int64_t integer = 0;
};

Status run_statement(sqlite3* connection, std::string_view sql, std::initializer_list<Parameter> parameters) {
  auto statement = prepare_statement(connection, sql);
  if (!statement) return fail(statement.error());
  // SQLite counts parameters from 1, so the first entry of the list fills ?1. A number used twice
  // in the SQL still takes one entry.
  int index = 1;
  for (const Parameter& parameter : parameters) {
    Status bound;
    switch (parameter.kind) {
      case Parameter::Kind::text:
        bound = bind_text(statement->get(), index, parameter.text);
        break;
      case Parameter::Kind::optional_text:
        bound = bind_optional_text(statement->get(), index, *parameter.optional_text);
        break;
      case Parameter::Kind::integer:
        bound = bind_integer(statement->get(), index, parameter.integer);
        break;
    }
    if (!bound) return bound;
    ++index;
  }
  // The statements passed here return no rows, so SQLITE_DONE is the one good outcome. A duplicate
  // key or a missing parent row shows up at this step, not while binding.
  if (sqlite3_step(statement->get()) != SQLITE_DONE) return fail(sqlite_cause(connection));
  return {};
}

Parameter text(std::string_view value) { return {Parameter::Kind::text, value, nullptr, 0}; }
Parameter optional_text(const std::optional<std::string>& value) {
  return {Parameter::Kind::optional_text, {}, &value, 0};
}
Parameter integer(std::int64_t value) { return {Parameter::Kind::integer, {}, nullptr, value}; }

// Only while a transaction is open; its own failure changes nothing more.
void roll_back_if_open(sqlite3* connection) {
  // Autocommit is off exactly while a transaction is open. After some errors, such as a full disk,
  // SQLite may already have rolled back by itself, and another ROLLBACK would then fail.
  if (!sqlite3_get_autocommit(connection)) sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

std::string unix_ms_timestamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before 1970 is held at zero: -5 gives "unix-ms:0", 1500 gives "unix-ms:1500".
  return "unix-ms:" + std::to_string(ms < 0 ? 0 : ms);
}

Status upsert_learning_profile(sqlite3* connection, const LearningProfileRecord& record) {
  auto identity = compact_json(record.identity);
  if (!identity) return fail("serialize learning profile " + record.profileKey + ": " + identity.error());
  // On a first insert ?3 fills both times; on a conflict created_at is left out of the SET list
  // and keeps its first value. INSERT OR REPLACE would not do here: it deletes the old row, and
  // the cascades would take the profile's runs, observations and hints along.
  auto written = run_statement(connection,
                               "INSERT INTO learning_profiles (profile_key, identity_json, created_at, updated_at) "
                               "VALUES (?1, ?2, ?3, ?3) ON CONFLICT(profile_key) DO UPDATE SET "
                               "identity_json = excluded.identity_json, updated_at = excluded.updated_at",
                               {text(record.profileKey), text(*identity), text(record.updatedAt)});
  if (!written) return fail("upsert learning profile " + record.profileKey + ": " + written.error());
  return {};
}

Status insert_learning_run(sqlite3* connection, const LearningRunRecord& record) {
  auto context = compact_json(record.context);
  if (!context) return fail("serialize learning run " + record.runId + ": " + context.error());
  auto failure = compact_optional_json(record.failure);
  if (!failure) return fail("serialize learning run failure " + record.runId + ": " + failure.error());
  // There is no conflict clause, unlike for profiles: a run id already stored is an error and the
  // earlier row stays as it was.
  auto written = run_statement(connection,
                               "INSERT INTO learning_runs (run_id, profile_key, context_json, status, failure_json, "
                               "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                               {text(record.runId), text(record.profileKey), text(*context), text(record.status),
                                optional_text(*failure), text(record.createdAt)});
  if (!written) return fail("insert learning run " + record.runId + ": " + written.error());
  return {};
}

Status complete_learning_run(sqlite3* connection, const std::string& run_id, const std::string& profile_key,
                             const std::string& status, const std::optional<json::SortedJson>& failure) {
  auto failure_text = compact_optional_json(failure);
  if (!failure_text) return fail("serialize learning run failure " + run_id + ": " + failure_text.error());
  // The earlier status is not looked at, so finishing a run again overwrites its status and
  // failure, and an absent failure clears a stored one.
  auto written = run_statement(connection,
                               "UPDATE learning_runs SET status = ?3, failure_json = ?4 "
                               "WHERE run_id = ?1 AND profile_key = ?2",
                               {text(run_id), text(profile_key), text(status), optional_text(*failure_text)});
  if (!written) return fail("finish learning run " + run_id + ": " + written.error());
  // An UPDATE that matches nothing still ends in SQLITE_DONE, so only the count shows it. It is 0
  // for an unknown run or one of another profile, and 1 for a match even if the values were the
  // same already.
  if (sqlite3_changes(connection) != 1) {
    return fail("learning run/profile mismatch for run " + run_id + " and profile " + profile_key);
  }
  return {};
}

Status insert_learning_observation(sqlite3* connection, const LearningObservationRecord& record) {
  auto observation = compact_json(record.observation);
  if (!observation) return fail("serialize learning observation " + record.observationId + ": " + observation.error());
  // SQLite does not nest BEGIN, so the caller must not have a transaction open. Serializing comes
  // before it, which leaves nothing to undo when that fails.
  if (auto begun = execute_sql(connection, "BEGIN DEFERRED"); !begun) {
    return fail("start learning observation transaction: " + begun.error());
  }
  auto written =
      run_statement(connection,
                    "INSERT INTO learning_observations (observation_id, run_id, profile_key, "
                    "observation_json, eligible_for_learning, measured_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    {text(record.observationId), text(record.runId), text(record.profileKey), text(*observation),
                     integer(record.eligibleForLearning ? 1 : 0), text(record.measuredAt)});
  if (!written) {
    // A refused row undoes only its own statement and leaves the transaction open; without this
    // the next BEGIN on the connection would fail. The cause is already held in `written`, so the
    // rollback cannot replace it.
    roll_back_if_open(connection);
    return fail("insert learning observation " + record.observationId + ": " + written.error());
  }
  if (auto committed = execute_sql(connection, "COMMIT"); !committed) {
    // A COMMIT turned away because the file is busy also leaves the transaction open; it is given
    // up here, not tried again.
    roll_back_if_open(connection);
    return fail("commit learning observation " + record.observationId + ": " + committed.error());
  }
  return {};
}

}  // namespace vrl::diagnostics
