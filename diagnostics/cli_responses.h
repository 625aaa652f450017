#pragma once
// How the console program builds its response envelopes: a fresh request id
// for each, success from a command's result, failure from a CliError.
#include <expected>
#include <string>
#include <string_view>

#include "platform/cli_response.h"
#include "platform/json_fwd.h"

namespace vrl::diagnostics {

template <typename T>
using CliResult = std::expected<T, CliError>;

// What a command answers: its finished success envelope, or its failure.
using CommandOutcome = CliResult<CliResponse>;

inline constexpr char kArgumentInvalid[] = "ARGUMENT_INVALID";

// "vrl-cli-{process id}-{Unix time in milliseconds}".
std::string cli_request_id();

CliResponse cli_success_response(json::SortedJson result);
CliResponse cli_error_response(CliError error);
// A result that could not be converted into JSON.
CliError cli_serialization_error(std::string_view text);

// Binds `target` to the result of `expression`, or ends the calling
// function with its CliError.
#define VRL_CLI_TRY(target, expression) \
  auto target = (expression);           \
  if (!target) return std::unexpected(std::move(target.error()))

inline CliError argument_invalid(std::string message) { return CliError{kArgumentInvalid, std::move(message)}; }

}  // namespace vrl::diagnostics
