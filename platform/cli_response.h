#pragma once
// The response envelope "veyra.vrl.cli-response.v1" with which the console
// program answers. Two serialised forms: the record form (fixed key order,
// both result and error always written) for its command line, and the sorted
// form (keys in byte order, the member that does not apply left out) for its
// headless host.
#include <optional>
#include <string>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl {

inline constexpr char kCliResponseSchema[] = "veyra.vrl.cli-response.v1";

struct CliError {
  std::string code;
  std::string message;
};

struct CliResponse {
  std::string requestId;
  bool ok = false;
  // Generic JSON: objects keep their keys in byte order at every depth.
  std::optional<json::SortedJson> result;
  std::optional<CliError> error;
};

// The failure envelope as a generic value (keys in byte order).
json::SortedJson build_cli_response(std::string request_id, std::string code, std::string message);
// A reader's test for an envelope: a string schema equal to the id and a
// boolean ok, whatever else it holds.
bool is_cli_response(const json::SortedJson& value);

// Compact JSON: schema, requestId, ok, result, error in that order.
Result<std::string> serialize_cli_response_record(const CliResponse& response);
// Compact JSON with every object's keys in byte order.
Result<std::string> serialize_cli_response_sorted(const CliResponse& response);

}  // namespace vrl
