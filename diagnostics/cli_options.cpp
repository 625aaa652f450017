/*
 * Turns a flat argument list into a map of options and offers the look-ups that read it.
 * Repeatable options have to be pulled out with take_option_value first, since parse_cli_options
 * refuses a name given twice; its remaining list is what the parser should get. Names are not
 * judged while parsing: reject_unknown_options does that afterwards against the command's own
 * list.
 */
#include "diagnostics/cli_options.h"

#include <algorithm>

namespace vrl::diagnostics {
namespace {

constexpr std::string_view kJsonFlag = "--json";
constexpr std::string_view kValueFlags[] = {"--include-payload", "--force"};

// An argument that names an option cannot also be the value of the one
// before it.
bool looks_like_option(std::string_view argument) { return argument.size() >= 2 && argument.starts_with("--"); }

CliError requires_value(std::string_view name) {
  return argument_invalid("option " + std::string(name) + " requires a value");
}

}  // namespace

CliResult<TakenOption> take_option_value(const std::vector<std::string>& arguments, std::string_view name) {
  TakenOption taken;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != name) {
      taken.remaining.push_back(arguments[i]);
      continue;
    }
    // With "--source", the list {"--source", "a", "--json"} gives values {"a"} and remaining
    // {"--json"}, while {"--source", "--json"} fails here.
    if (i + 1 == arguments.size() || looks_like_option(arguments[i + 1])) {
      return std::unexpected(requires_value(name));
    }
    taken.values.push_back(arguments[++i]);
  }
  return taken;
}

CliResult<CliOptions> parse_cli_options(const std::vector<std::string>& arguments) {
  CliOptions options;
  bool json_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A flag does not consume the next argument, so "--force yes" goes on to fail on "yes" as a
    // positional argument.
    if (std::ranges::find(kValueFlags, argument) != std::end(kValueFlags)) {
      if (!options.emplace(argument, "true").second) {
        return std::unexpected(argument_invalid("duplicate option " + argument));
      }
      continue;
    }
    if (argument == kJsonFlag) {
      // Tracked in a bool because --json never enters the map, where emplace would have caught the
      // repeat.
      if (json_given) return std::unexpected(argument_invalid("duplicate option --json"));
      json_given = true;
      continue;
    }
    if (!looks_like_option(argument)) {
      return std::unexpected(argument_invalid("unexpected positional argument " + argument));
    }
    // Only a leading "--" marks an option, so a value such as "-5" is accepted.
    if (i + 1 == arguments.size() || looks_like_option(arguments[i + 1])) {
      return std::unexpected(requires_value(argument));
    }
    if (!options.emplace(argument, arguments[i + 1]).second) {
      return std::unexpected(argument_invalid("duplicate option " + argument));
    }
    ++i;
  }
  // Tested after the loop, so a malformed argument is reported before a missing --json.
  if (!json_given) return std::unexpected(argument_invalid("JSON output is mandatory; add --json"));
  return options;
}

CliResult<void> reject_unknown_options(const CliOptions& options, std::span<const std::string_view> allowed) {
  for (const auto& [name, value] : options) {
    if (std::ranges::find(allowed, name) == allowed.end()) {
      return std::unexpected(argument_invalid("unknown option " + name));
    }
  }
  return {};
}

CliResult<std::string> require_option(const CliOptions& options, std::string_view name) {
  auto found = options.find(name);
  // The parser accepts an empty argument as a value, so emptiness has to be caught here.
  if (found == options.end() || found->second.empty()) {
    return std::unexpected(argument_invalid("missing required option " + std::string(name)));
  }
  return found->second;
}

std::optional<std::string> option_value(const CliOptions& options, std::string_view name) {
  auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

}  // namespace vrl::diagnostics
