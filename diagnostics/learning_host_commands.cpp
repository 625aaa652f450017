/*
 * Turns the host's JSON payloads into learning store records and answers with JSON. Each handler
 * takes the required strings out of its payload, opens the database and hands a record to the
 * store's write functions; load then reads the profile's knowledge back. The handlers share no
 * state but the file, so under the store's schema an observation or a finish depends on the run
 * row that an earlier start has committed.
 */
#include "diagnostics/learning_host_commands.h"

#include <optional>

#include "diagnostics/learning_database.h"
#include "diagnostics/learning_knowledge.h"
#include "diagnostics/learning_store_writes.h"

namespace vrl::diagnostics {
namespace {

json::SortedJson single_true(const char* key) {
  json::SortedJson reply = json::SortedJson::object();
  reply[key] = true;
  return reply;
}

// Null stands for a missing key and for a `value` that is not an object; a member that is JSON
// null still gives a pointer. The pointer leads into `value` and lasts only as long as that is
// neither changed nor moved from.
const json::SortedJson* member(const json::SortedJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace

Result<std::string> require_payload_string(const json::SortedJson& value, std::string_view key) {
  const json::SortedJson* text = member(value, key);
  // The type is tested before get_ref, which throws on anything but a string. Only emptiness is
  // refused: a single space passes.
  if (!text || !text->is_string() || text->get_ref<const std::string&>().empty()) {
    return fail("learning payload requires non-empty " + std::string(key));
  }
  return text->get<std::string>();
}

Result<json::SortedJson> handle_learning_load(std::string_view database_path, json::SortedJson payload) {
  auto profile_key = require_payload_string(payload, "profileKey");
  if (!profile_key) return fail(profile_key.error());
  auto connection = open_learning_database(database_path);
  if (!connection) return fail(connection.error());
  // Loading also writes: an unknown profile gets a row and a known one has its identity replaced
  // by this payload. The payload is not moved here because the reply may still fall back on it.
  LearningProfileRecord profile{*profile_key, unix_ms_timestamp(), payload};
  if (auto upserted = upsert_learning_profile(connection->get(), profile); !upserted) return fail(upserted.error());
  auto knowledge = load_profile_knowledge(connection->get(), *profile_key);
  if (!knowledge) return fail(knowledge.error());

  // Only the JSON documents go out, in the order the load gave them; the ids, times and
  // eligibility kept in columns are not added.
  json::SortedJson observations = json::SortedJson::array();
  for (auto& observation : knowledge->observations) observations.push_back(std::move(observation.observation));
  json::SortedJson hints = json::SortedJson::array();
  for (auto& hint : knowledge->hints) hints.push_back(std::move(hint.hint));
  json::SortedJson reply = json::SortedJson::object();
  // Usually the row just written, parsed back from the file; the payload is used only if the load
  // found no profile row.
  reply["profile"] = knowledge->profile ? std::move(*knowledge->profile) : std::move(payload);
  reply["observations"] = std::move(observations);
  reply["hints"] = std::move(hints);
  // The store keeps no learned models; the page computes its own.
  reply["controls"] = json::SortedJson::array();
  reply["interactions"] = json::SortedJson::array();
  return reply;
}

Result<json::SortedJson> handle_learning_start(std::string_view database_path, json::SortedJson payload) {
  const json::SortedJson* profile = member(payload, "profile");
  if (!profile) return fail("learning run request requires profile");
  const json::SortedJson* run = member(payload, "run");
  if (!run) return fail("learning run request requires run");
  auto profile_key = require_payload_string(*profile, "profileKey");
  if (!profile_key) return fail(profile_key.error());
  auto run_profile_key = require_payload_string(*run, "profileKey");
  if (!run_profile_key) return fail(run_profile_key.error());
  // The run row is stored under the profile's key, so the two must agree before the file is
  // opened: profile "a" with a run for "b" is refused and nothing is written.
  if (*profile_key != *run_profile_key) return fail("learning run profileKey does not match exact profile");
  auto run_id = require_payload_string(*run, "runId");
  if (!run_id) return fail(run_id.error());
  auto started_at = require_payload_string(*run, "startedAt");
  if (!started_at) return fail(started_at.error());

  auto connection = open_learning_database(database_path);
  if (!connection) return fail(connection.error());
  // The profile goes first because the run row references it. Each write commits by itself, so
  // when the run is refused, for instance because its id is already stored, the profile keeps its
  // update.
  LearningProfileRecord profile_record{*profile_key, unix_ms_timestamp(), *profile};
  if (auto upserted = upsert_learning_profile(connection->get(), profile_record); !upserted) {
    return fail(upserted.error());
  }
  // The run's creation time is the startedAt that was sent, not this host's clock, and the whole
  // run object becomes its context.
  LearningRunRecord run_record{*run_id, *profile_key, "running", *started_at, *run, std::nullopt};
  if (auto inserted = insert_learning_run(connection->get(), run_record); !inserted) return fail(inserted.error());
  return single_true("recorded");
}

Result<json::SortedJson> handle_learning_finish(std::string_view database_path, json::SortedJson payload) {
  auto run_id = require_payload_string(payload, "runId");
  if (!run_id) return fail(run_id.error());
  auto profile_key = require_payload_string(payload, "profileKey");
  if (!profile_key) return fail(profile_key.error());
  // Any non-empty status is stored as sent.
  auto status = require_payload_string(payload, "status");
  if (!status) return fail(status.error());

  auto connection = open_learning_database(database_path);
  if (!connection) return fail(connection.error());
  // A missing failure and a JSON null both end up as no failure; any other value, even false or an
  // empty string, is kept as one.
  std::optional<json::SortedJson> failure;
  if (const json::SortedJson* given = member(payload, "failure"); given && !given->is_null()) failure = *given;
  if (auto completed = complete_learning_run(connection->get(), *run_id, *profile_key, *status, failure); !completed) {
    return fail(completed.error());
  }
  return single_true("finished");
}

Result<json::SortedJson> handle_learning_observe(std::string_view database_path, json::SortedJson payload) {
  auto observation_id = require_payload_string(payload, "observationId");
  if (!observation_id) return fail(observation_id.error());
  auto run_id = require_payload_string(payload, "runId");
  if (!run_id) return fail(run_id.error());
  auto profile_key = require_payload_string(payload, "profileKey");
  if (!profile_key) return fail(profile_key.error());
  // Only a JSON true counts: 1 or "true" do not.
  const json::SortedJson* flag = member(payload, "eligibleForLearning");
  const bool eligible = flag && flag->is_boolean() && flag->get<bool>();
  auto measured_at = require_payload_string(payload, "measuredAt");
  if (!measured_at) return fail(measured_at.error());

  auto connection = open_learning_database(database_path);
  if (!connection) return fail(connection.error());
  // The payload is moved only now: the strings above are copies, but `flag` points into it, so
  // `eligible` had to be worked out before.
  LearningObservationRecord record{*observation_id, *run_id, *profile_key, *measured_at, std::move(payload), eligible};
  if (auto inserted = insert_learning_observation(connection->get(), record); !inserted) return fail(inserted.error());
  return single_true("recorded");
}

}  // namespace vrl::diagnostics
