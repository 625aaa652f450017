/*
 * Builds envelopes in which exactly one of result and error is set, in step with the ok flag, each
 * with an id made at that moment.
 */
#include "diagnostics/cli_responses.h"

#include <unistd.h>

#include <chrono>
#include <utility>

namespace vrl::diagnostics {

std::string cli_request_id() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, written as 0.
  return "vrl-cli-" + std::to_string(getpid()) + "-" + std::to_string(millis < 0 ? 0 : millis);
}

CliResponse cli_success_response(json::SortedJson result) {
  return CliResponse{cli_request_id(), true, std::move(result), std::nullopt};
}

CliResponse cli_error_response(CliError error) {
  return CliResponse{cli_request_id(), false, std::nullopt, std::move(error)};
}

CliError cli_serialization_error(std::string_view text) {
  return CliError{"RESPONSE_SERIALIZATION_FAILED", std::string(text)};
}

}  // namespace vrl::diagnostics
