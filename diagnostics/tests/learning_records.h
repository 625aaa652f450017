/*
 * Builds the JSON records of a learning run: a start payload that nests a profile and a run, then
 * observations, then a completion. The run id and profile key handed to the builders tie these
 * records together, so a test has to pass the same pair for everything that belongs to one run.
 * Callers get an object of their own, which they may change before sending it, for instance to
 * replace a phase or add a failure.
 */
#pragma once
// Small learning records as the page builds them, with only what a test
// varies as parameters.
#include <string>

#include "platform/json_io.h"

namespace vrl::diagnostics::testing {

// The empty lists are written as array() because bare braces would not give a JSON array.
inline json::SortedJson profile_identity(const std::string& key) {
  return {{"schema", "veyra-relief-lab-next.learning-profile.v1"},
          {"profileKey", key},
          {"minecraftVersion", "1.21.1"},
          {"loaderId", "neoforge"},
          {"loaderVersion", "21.1.77"},
          {"dimension", "minecraft:overworld"},
          {"biomeOverhaulNamespace", nullptr},
          {"selectedSourceKeys", json::SortedJson::array()},
          {"sources", json::SortedJson::array()},
          {"sourceStackFingerprint", "vanilla"},
          {"resourceFingerprint", "learning-resources:abc"},
          {"plannerVersion", "target-mix-learning.v1"}};
}

// The goal key is the one observation() uses, and the baseline fingerprint begins with the
// profile's resourceFingerprint.
inline json::SortedJson run_context(const std::string& run_id, const std::string& profile_key,
                                    const std::string& started_at) {
  return {{"runId", run_id},
          {"profileKey", profile_key},
          {"seed", "0"},
          {"dimension", "minecraft:overworld"},
          {"scanRegion", {{"minBlockX", 0}, {"minBlockZ", 0}, {"maxBlockX", 512}, {"maxBlockZ", 512}}},
          {"baselineFingerprint", "learning-resources:abc|[]"},
          {"baselineOverrides", json::SortedJson::array()},
          {"goalKey", "group:desert:80:1"},
          {"startedAt", started_at}};
}

// The profile key goes into both halves, so the run names the profile it is sent with.
inline json::SortedJson start_payload(const std::string& run_id, const std::string& profile_key,
                                      const std::string& started_at) {
  return {{"profile", profile_identity(profile_key)}, {"run", run_context(run_id, profile_key, started_at)}};
}

inline json::SortedJson observation(const std::string& id, const std::string& run_id, const std::string& profile_key,
                                    const std::string& measured_at) {
  return {{"observationId", id},
          {"runId", run_id},
          {"profileKey", profile_key},
          {"goalKey", "group:desert:80:1"},
          {"context", {{"seed", "0"}}},
          {"phase", "primary_exploration"},
          {"controls", json::SortedJson::array()},
          {"metrics", nullptr},
          {"targetMix", {{"minecraft:desert", 12.5}}},
          {"objectiveScore", 0.25},
          {"terrainDrift", 0.0},
          {"dangerSignals", json::SortedJson::array()},
          {"eligibleForLearning", true},
          {"measuredAt", measured_at}};
}

// Carries no failure entry even for the status "failed"; a test that wants one adds it to the
// result.
inline json::SortedJson completion(const std::string& run_id, const std::string& profile_key,
                                   const std::string& status) {
  return {
      {"runId", run_id}, {"profileKey", profile_key}, {"status", status}, {"finishedAt", "2026-07-11T10:00:00.000Z"}};
}

}  // namespace vrl::diagnostics::testing
