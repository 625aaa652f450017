/*
 * Turns the stored runs of a learning database into per-run totals and then into JSON.
 * summarize_learning_runs walks the run rows newest first, drops those outside the filters and
 * hands the rest to summarize_run, which parses the row and starts a second query for its
 * observations. The connection arrives with a read transaction already begun, so the run query and
 * the observation queries see the same state. Errors are passed straight up, so a caller gets a
 * whole summary or none. learning_summary_to_json works on the finished structs alone and needs no
 * database.
 */
#include "diagnostics/learning_summary.h"

#include "diagnostics/learning_database.h"
#include "diagnostics/sqlite_handles.h"

namespace vrl::diagnostics {
namespace {

// Shared by failures to open, begin, check the version or query; a missing database, an unknown
// run and unreadable JSON have codes of their own.
constexpr char kDatabaseInvalid[] = "LEARNING_DATABASE_INVALID";

std::unexpected<CliError> invalid(std::string message) {
  return std::unexpected(CliError{kDatabaseInvalid, std::move(message)});
}

// The order matters: the file is looked up before it is opened so that a missing database gets its
// own code, and the version is read after BEGIN so that it belongs to the same state as the rows
// read later. Nothing here ends the transaction; the returned connection carries it to the caller.
CliResult<SqliteConnection> open_read_only(const std::string& path) {
  auto found = find_learning_database(path);
  if (!found && found.error().no_database) {
    return std::unexpected(CliError{"LEARNING_DATABASE_NOT_FOUND", found.error().message});
  }
  if (!found) return invalid("open read-only learning database " + path + ": " + found.error().message);
  // The lookup can also succeed with a false answer, which gets the same code as a failure marked
  // no_database.
  if (!*found) {
    return std::unexpected(CliError{"LEARNING_DATABASE_NOT_FOUND", "learning database does not exist: " + path});
  }
  auto connection = open_sqlite_file(path, SQLITE_OPEN_READONLY);
  if (!connection) return invalid("open read-only learning database " + path + ": " + connection.error());
  // Each run's observations are a scan of the whole table; mapped, its
  // pages are read in place instead of copied in again for every run.
  sqlite3_exec(connection->get(), "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
  // One read transaction from the version on: the summary reads one state
  // of the file, and a host's commit waits for it to end.
  if (auto begun = execute_sql(connection->get(), "BEGIN"); !begun) {
    return invalid("open read-only learning database " + path + ": " + begun.error());
  }
  auto version = read_user_version(connection->get());
  if (!version) return invalid("read learning database schema version: " + version.error());
  // An exact match is needed: an older and a newer schema are both refused before a query touches
  // their tables.
  if (*version != kLearningSchemaVersion) {
    return invalid("expected learning schema v" + std::to_string(kLearningSchemaVersion) + ", found v" +
                   std::to_string(*version));
  }
  return std::move(*connection);
}

CliResult<bool> profile_exists(sqlite3* connection, const std::string& profile_key) {
  auto fault = [&](const std::string& cause) {
    return invalid("query learning profile " + profile_key + ": " + cause);
  };
  auto statement =
      prepare_statement(connection, "SELECT EXISTS(SELECT 1 FROM learning_profiles WHERE profile_key = ?1)");
  if (!statement) return fault(statement.error());
  if (auto bound = bind_text(statement->get(), 1, profile_key); !bound) return fault(bound.error());
  // SELECT EXISTS yields one row holding 0 or 1 even when the key is missing, so a step result
  // other than SQLITE_ROW is a failure and not a "no".
  if (sqlite3_step(statement->get()) != SQLITE_ROW) return fault(sqlite_cause(connection));
  return sqlite3_column_int64(statement->get(), 0) != 0;
}

// The target's share in one observation; anything but a number gives 0.
double target_sample(const json::SortedJson& observation, const std::string& target) {
  auto mix = observation.find("targetMix");
  if (mix == observation.end() || !mix->is_object()) return 0.0;
  auto share = mix->find(target);
  if (share == mix->end() || !share->is_number()) return 0.0;
  return share->get<double>();
}

// Counts, phases and samples of one run's observations, in their order.
CliResult<void> add_observations(sqlite3* connection, const std::string& target_run, DiagnosticRunSummary& run,
                                 const std::optional<std::string>& target_biome) {
  // Equal measured_at values are settled by observation_id. That fixes the order of the samples,
  // on which lastPercent depends.
  auto statement = prepare_statement(connection,
                                     "SELECT observation_id, observation_json, eligible_for_learning "
                                     "FROM learning_observations WHERE run_id = ?1 "
                                     "ORDER BY measured_at, observation_id");
  if (!statement) return invalid("prepare observations for run " + target_run + ": " + statement.error());
  if (auto bound = bind_text(statement->get(), 1, target_run); !bound) {
    return invalid("query observations for run " + target_run + ": " + bound.error());
  }
  std::vector<double> samples;
  // Only picks the wording of a step error: before the first row the query failed, after it the
  // reading of a row.
  bool first = true;
  while (true) {
    const int stepped = sqlite3_step(statement->get());
    if (stepped == SQLITE_DONE) break;
    if (stepped != SQLITE_ROW) {
      return invalid((first ? "query observations for run " : "read observation for run ") + target_run + ": " +
                     sqlite_cause(connection));
    }
    first = false;
    auto observation = json::parse_sorted(column_text(statement->get(), 1));
    // One unreadable observation ends the whole summary, and the counts gathered so far go with
    // it.
    if (!observation) {
      return std::unexpected(CliError{
          "OBSERVATION_JSON_INVALID",
          "parse learning observation " + std::string(column_text(statement->get(), 0)) + ": " + observation.error()});
    }
    ++run.observationCount;
    if (sqlite3_column_int64(statement->get(), 2) != 0) ++run.eligibleObservationCount;
    // An observation without a text phase is still counted above, so the phase counts can add up
    // to less than observationCount.
    if (auto phase = observation->find("phase"); phase != observation->end() && phase->is_string()) {
      ++run.phaseCounts[phase->get<std::string>()];
    }
    // One sample per observation, zeros included: shares of 12, none and 8 give samples 3,
    // positiveSamples 2, maxPercent 12 and lastPercent 8.
    if (target_biome) samples.push_back(target_sample(*observation, *target_biome));
  }
  // With a target but no observations this is a struct of zeros; without a target it stays empty
  // and is written as null.
  if (target_biome) run.targetMeasurements = summarize_target_measurements(samples, *target_biome);
  return {};
}

// One kept run row and its observations.
CliResult<DiagnosticRunSummary> summarize_run(sqlite3* connection, sqlite3_stmt* row,
                                              const std::optional<std::string>& target_biome) {
  // The column numbers follow the run query in summarize_learning_runs: 0 run_id, 1 profile_key, 2
  // context_json, 3 status, 4 failure_json, 5 created_at. Reordering that SELECT means changing
  // them here too. The statement must already stand on a row; it is read here but not stepped.
  DiagnosticRunSummary run;
  run.runId = column_text(row, 0);
  run.profileKey = column_text(row, 1);
  auto context = json::parse_sorted(column_text(row, 2));
  if (!context) {
    return std::unexpected(
        CliError{"RUN_JSON_INVALID", "parse learning run " + run.runId + " context: " + context.error()});
  }
  run.status = column_text(row, 3);
  // SQL NULL leaves failure empty. Stored text has to parse, and text that does not is an error
  // rather than a missing failure.
  if (sqlite3_column_type(row, 4) != SQLITE_NULL) {
    auto failure = json::parse_sorted(column_text(row, 4));
    if (!failure) {
      return std::unexpected(
          CliError{"RUN_JSON_INVALID", "parse learning run " + run.runId + " failure: " + failure.error()});
    }
    run.failure = std::move(*failure);
  }
  // A goalKey that is missing or not text is no error; the field stays empty.
  if (auto goal = context->find("goalKey"); goal != context->end() && goal->is_string()) {
    run.goalKey = goal->get<std::string>();
  }
  run.startedAt = column_text(row, 5);
  // run.runId goes in by reference beside run itself, so add_observations must leave runId alone
  // while it binds it and builds messages from it.
  if (auto added = add_observations(connection, run.runId, run, target_biome); !added) {
    return std::unexpected(std::move(added.error()));
  }
  return run;
}

json::SortedJson optional_text_json(const std::optional<std::string>& text) {
  return text ? json::SortedJson(*text) : json::SortedJson(nullptr);
}

json::SortedJson target_json(const DiagnosticTargetMeasurements& target) {
  json::SortedJson value = json::SortedJson::object();
  value["target"] = target.target;
  value["samples"] = target.samples;
  value["positiveSamples"] = target.positiveSamples;
  value["maxPercent"] = target.maxPercent;
  value["lastPercent"] = target.lastPercent;
  return value;
}

json::SortedJson run_json(const DiagnosticRunSummary& run) {
  json::SortedJson value = json::SortedJson::object();
  value["runId"] = run.runId;
  value["profileKey"] = run.profileKey;
  value["status"] = run.status;
  value["failure"] = run.failure ? *run.failure : json::SortedJson(nullptr);
  value["goalKey"] = optional_text_json(run.goalKey);
  value["startedAt"] = run.startedAt;
  value["observationCount"] = run.observationCount;
  value["eligibleObservationCount"] = run.eligibleObservationCount;
  value["targetMeasurements"] =
      run.targetMeasurements ? target_json(*run.targetMeasurements) : json::SortedJson(nullptr);
  // Set to an object first, so that a run without phases writes an empty object and not null.
  value["phaseCounts"] = json::SortedJson::object();
  for (const auto& [phase, count] : run.phaseCounts) value["phaseCounts"][phase] = count;
  return value;
}

}  // namespace

DiagnosticTargetMeasurements summarize_target_measurements(const std::vector<double>& samples, std::string target) {
  DiagnosticTargetMeasurements measurements;
  measurements.target = std::move(target);
  measurements.samples = samples.size();
  // maxPercent starts at 0 and only rises: samples -1 and -2 give maxPercent 0, positiveSamples 0
  // and lastPercent -2. A NaN fails both comparisons, yet it is counted in samples and can be the
  // last one.
  for (double sample : samples) {
    if (sample > 0.0) ++measurements.positiveSamples;
    if (sample > measurements.maxPercent) measurements.maxPercent = sample;
  }
  if (!samples.empty()) measurements.lastPercent = samples.back();
  return measurements;
}

CliResult<DiagnosticLearningSummary> summarize_learning_runs(const std::string& database_path,
                                                             const std::optional<std::string>& profile_key,
                                                             const std::optional<std::string>& target_biome,
                                                             const std::optional<std::string>& run_id) {
  VRL_CLI_TRY(connection, open_read_only(database_path));
  // Borrowed: connection owns the handle and has to outlive the statements prepared on it.
  sqlite3* db = connection->get();
  DiagnosticLearningSummary summary;
  summary.profileKey = profile_key;
  // An unknown profile is no error: profileFound turns false and the run loop still goes on.
  // Without a profile filter profileFound keeps its default, true.
  if (profile_key) {
    VRL_CLI_TRY(found, profile_exists(db, *profile_key));
    summary.profileFound = *found;
  }
  auto runs = prepare_statement(db,
                                "SELECT run_id, profile_key, context_json, status, failure_json, created_at "
                                "FROM learning_runs ORDER BY created_at DESC, run_id DESC");
  if (!runs) return invalid("prepare learning run query: " + runs.error());
  bool first = true;
  while (true) {
    const int stepped = sqlite3_step(runs->get());
    if (stepped == SQLITE_DONE) break;
    if (stepped != SQLITE_ROW)
      return invalid((first ? "query learning runs: " : "read learning run row: ") + sqlite_cause(db));
    first = false;
    // Rows outside the filters are dropped before anything of them is parsed.
    if (profile_key && column_text(runs->get(), 1) != *profile_key) continue;
    // With both filters given a run has to match both.
    if (run_id && column_text(runs->get(), 0) != *run_id) continue;
    VRL_CLI_TRY(run, summarize_run(db, runs->get(), target_biome));
    summary.observationCount += run->observationCount;
    summary.runs.push_back(std::move(*run));
  }
  // Also reached when the run exists but belongs to another profile than the one asked for.
  // Without a run id an empty list is a valid answer.
  if (run_id && summary.runs.empty()) {
    return std::unexpected(CliError{"RUN_NOT_FOUND", "learning run " + *run_id + " was not found"});
  }
  return summary;
}

json::SortedJson learning_summary_to_json(const DiagnosticLearningSummary& summary) {
  json::SortedJson value = json::SortedJson::object();
  value["profileKey"] = optional_text_json(summary.profileKey);
  value["profileFound"] = summary.profileFound;
  value["observationCount"] = summary.observationCount;
  value["runs"] = json::SortedJson::array();
  for (const auto& run : summary.runs) value["runs"].push_back(run_json(run));
  return value;
}

}  // namespace vrl::diagnostics
