#pragma once
// The learning store's four writes. The records are stored whole as compact
// JSON with their keys in byte order; only the key fields become columns.
#include <optional>
#include <string>

#include "diagnostics/sqlite_handles.h"
#include "platform/json_io.h"

namespace vrl::diagnostics {

struct LearningProfileRecord {
  std::string profileKey;
  std::string updatedAt;  // store timestamp
  json::SortedJson identity;
};

struct LearningRunRecord {
  std::string runId;
  std::string profileKey;
  std::string status;
  std::string createdAt;
  json::SortedJson context;
  std::optional<json::SortedJson> failure;
};

struct LearningObservationRecord {
  std::string observationId;
  std::string runId;
  std::string profileKey;
  std::string measuredAt;
  json::SortedJson observation;
  bool eligibleForLearning = false;
};

// "unix-ms:" and the milliseconds since the epoch (0 before it).
std::string unix_ms_timestamp();

// A second upsert keeps created_at and takes the identity and updated_at.
Status upsert_learning_profile(sqlite3* connection, const LearningProfileRecord& record);
// Fails on a run id that exists or a profile without a row.
Status insert_learning_run(sqlite3* connection, const LearningRunRecord& record);
// Sets status and failure (NULL without one) of the run of that profile;
// no such run is "learning run/profile mismatch ...".
Status complete_learning_run(sqlite3* connection, const std::string& run_id, const std::string& profile_key,
                             const std::string& status, const std::optional<json::SortedJson>& failure);
// One transaction, rolled back on any failure.
Status insert_learning_observation(sqlite3* connection, const LearningObservationRecord& record);

}  // namespace vrl::diagnostics
