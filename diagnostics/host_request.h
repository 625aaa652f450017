#pragma once
// One request line of the headless host, read strictly: a known member given
// twice or of the wrong JSON type makes the whole line invalid, also when the
// command does not use it; null counts as absent; other members are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_io.h"
#include "worldgen_core/sampler/column/stack_changes.h"

namespace vrl::diagnostics {

struct HostRequest {
  std::string requestId;
  std::string command;
  std::optional<std::string> revision;
  std::optional<json::SortedJson> payload;
  std::optional<std::string> baseRevision;
  std::optional<double> minBlockX;
  std::optional<double> minBlockZ;
  std::optional<double> maxBlockX;
  std::optional<double> maxBlockZ;
  std::optional<std::int32_t> gridSize;
  std::optional<std::uint64_t> topN;
  std::optional<double> seaLevel;
  std::optional<double> levelMinY;
  std::optional<double> levelMaxY;
  std::optional<std::string> databasePath;
  // An upload's numeric changes, made after its payload (over baseRevision).
  std::optional<std::vector<wg::StackNumericChange>> changes;
};

// The error describes the fault: the JSON reader's text, or which member
// is missing, repeated or of the wrong type.
Result<HostRequest> parse_host_request(std::string_view line, const json::ParseLimits& limits);

}  // namespace vrl::diagnostics
