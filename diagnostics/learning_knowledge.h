#pragma once
// What the learning store knows of one profile: its stored identity, its
// observations and its operator hints, read in one go.
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/learning_store_writes.h"

namespace vrl::diagnostics {

struct LearningHintRecord {
  std::string hintId;
  std::string profileKey;
  json::SortedJson hint;
  std::string updatedAt;
};

struct LearningProfileKnowledge {
  std::optional<json::SortedJson> profile;              // none without a profile row
  std::vector<LearningObservationRecord> observations;  // by measuredAt, then observationId
  std::vector<LearningHintRecord> hints;                // by updatedAt, then hintId
};

// The first failure ends the load; nothing partial is returned.
Result<LearningProfileKnowledge> load_profile_knowledge(sqlite3* connection, const std::string& profile_key);

}  // namespace vrl::diagnostics
