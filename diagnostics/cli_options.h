#pragma once
// The option grammar every console command reads its arguments with: long
// options only, a valued option takes the next argument, three flags,
// repeatable options taken out first, a mandatory --json, and a fixed list
// of allowed names per command. Every failure is ARGUMENT_INVALID.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/cli_responses.h"

namespace vrl::diagnostics {

// Option name (with its "--") to value, in byte order of the names; flags
// hold "true"; --json is never stored.
using CliOptions = std::map<std::string, std::string, std::less<>>;

struct TakenOption {
  std::vector<std::string> values;
  std::vector<std::string> remaining;
};

// Takes every `name` and the argument after it out of the list, wherever it
// stands.
CliResult<TakenOption> take_option_value(const std::vector<std::string>& arguments, std::string_view name);

CliResult<CliOptions> parse_cli_options(const std::vector<std::string>& arguments);

// Names are checked in byte order, so the first unknown one in that order is
// the one reported.
CliResult<void> reject_unknown_options(const CliOptions& options, std::span<const std::string_view> allowed);

// The value; absent or empty is "missing required option {}".
CliResult<std::string> require_option(const CliOptions& options, std::string_view name);

// The value as given (the empty text included), or nothing.
std::optional<std::string> option_value(const CliOptions& options, std::string_view name);

}  // namespace vrl::diagnostics
