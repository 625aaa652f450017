/*
 * Routes the word after "learning" to one summary call. The words after it are parsed as options,
 * checked against the list of the chosen subcommand and passed to summarize_learning_runs, whose
 * result leaves as JSON or as an error.
 */
#include "diagnostics/learning_command.h"

#include "diagnostics/cli_options.h"
#include "diagnostics/learning_summary.h"

namespace vrl::diagnostics {
namespace {

constexpr std::string_view kRunOptions[] = {"--db", "--run-id", "--target-biome"};
constexpr std::string_view kRunsOptions[] = {"--db", "--profile-key", "--target-biome"};

CommandOutcome answer(CliResult<DiagnosticLearningSummary> summary) {
  if (!summary) return std::unexpected(std::move(summary.error()));
  return cli_success_response(learning_summary_to_json(*summary));
}

}  // namespace

CommandOutcome run_learning_command(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::unexpected(argument_invalid("missing learning subcommand"));
  // The word is not parsed as an option: one typed before it takes its place.
  const std::string& subcommand = arguments.front();
  VRL_CLI_TRY(options, parse_cli_options({arguments.begin() + 1, arguments.end()}));
  // Checked before the subcommand is compared, so an unknown word is reported only once the
  // options parse and --db is there.
  VRL_CLI_TRY(database, require_option(*options, "--db"));
  const auto target_biome = option_value(*options, "--target-biome");
  if (subcommand == "run") {
    VRL_CLI_TRY(known, reject_unknown_options(*options, kRunOptions));
    VRL_CLI_TRY(run_id, require_option(*options, "--run-id"));
    // Both subcommands share this call: `run` leaves the profile empty and names a run, `runs`
    // does the reverse, and its --profile-key may be absent.
    return answer(summarize_learning_runs(*database, std::nullopt, target_biome, *run_id));
  }
  if (subcommand == "runs") {
    VRL_CLI_TRY(known, reject_unknown_options(*options, kRunsOptions));
    return answer(
        summarize_learning_runs(*database, option_value(*options, "--profile-key"), target_biome, std::nullopt));
  }
  return std::unexpected(argument_invalid("unknown learning subcommand " + subcommand));
}

}  // namespace vrl::diagnostics
