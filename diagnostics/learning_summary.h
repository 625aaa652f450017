#pragma once
// Read-only summaries of a learning database for the command line: the runs
// (newest first) with their observation counts, phases and, for a named
// target biome, how its share moved across the run. The file is never
// created or changed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/cli_responses.h"
#include "platform/json_io.h"

namespace vrl::diagnostics {

struct DiagnosticTargetMeasurements {
  std::string target;
  std::uint64_t samples = 0;
  std::uint64_t positiveSamples = 0;
  double maxPercent = 0.0;   // the largest sample, at least 0
  double lastPercent = 0.0;  // 0 without samples
};

struct DiagnosticRunSummary {
  std::string runId;
  std::string profileKey;
  std::string status;
  std::optional<json::SortedJson> failure;
  std::optional<std::string> goalKey;
  std::string startedAt;
  std::uint64_t observationCount = 0;
  std::uint64_t eligibleObservationCount = 0;
  std::optional<DiagnosticTargetMeasurements> targetMeasurements;
  std::map<std::string, std::uint64_t> phaseCounts;
};

struct DiagnosticLearningSummary {
  std::optional<std::string> profileKey;
  bool profileFound = true;
  std::uint64_t observationCount = 0;
  std::vector<DiagnosticRunSummary> runs;
};

DiagnosticTargetMeasurements summarize_target_measurements(const std::vector<double>& samples, std::string target);

// The first failure ends the summary with its code; nothing partial.
CliResult<DiagnosticLearningSummary> summarize_learning_runs(const std::string& database_path,
                                                             const std::optional<std::string>& profile_key,
                                                             const std::optional<std::string>& target_biome,
                                                             const std::optional<std::string>& run_id);

// Every field written, absent ones as null; objects sort their keys.
json::SortedJson learning_summary_to_json(const DiagnosticLearningSummary& summary);

}  // namespace vrl::diagnostics
