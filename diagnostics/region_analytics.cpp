/*
 * Produces the region report in one pass: options are read, the profile is loaded, its payload is
 * set to the chosen top height and installed on a sampling service made for this run, and the
 * scan's report becomes the response. The install and the scan request use the same revision name,
 * which ties the scan to that stack. The payload is moved into the service, so whatever is needed
 * from it must be read earlier.
 */
#include "diagnostics/region_analytics.h"

#include <cmath>
#include <exception>
#include <optional>

#include "diagnostics/cli_options.h"
#include "diagnostics/cli_profile.h"
#include "diagnostics/option_readers.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/sampler_service.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/stack_level.h"

namespace vrl::diagnostics {
namespace {

// --source is missing here because it is removed from the arguments before this list is applied.
constexpr std::string_view kAllowedOptions[] = {
    "--profile", "--seed",      "--dimension", "--min-x",     "--min-z",       "--max-x",
    "--max-z",   "--grid-size", "--top-n",     "--sea-level", "--level-max-y", "--threads",
};

// The bottom of the level range is fixed; only the top has an option.
constexpr double kLevelMinY = -64.0;
constexpr double kDefaultLevelMaxY = 320.0;
constexpr std::uint64_t kDefaultTopN = 10;

CliResult<std::int32_t> grid_size_option(const CliOptions& options) {
  VRL_CLI_TRY(value, require_number_option(options, "--grid-size"));
  // The floor test refuses 16.5 and also NaN, which is unequal to itself; infinity fails the upper
  // bound. After these tests the cast below is within range. The message spells out the upper
  // bound, so it has to change together with kMaxRegionGridSize.
  if (*value != std::floor(*value) || *value < 1.0 || *value > wg::kMaxRegionGridSize) {
    return std::unexpected(argument_invalid("--grid-size must be an integer 1..1024"));
  }
  return static_cast<std::int32_t>(*value);
}

CliResult<double> level_max_y_option(const CliOptions& options) {
  auto text = option_value(options, "--level-max-y");
  if (!text) return kDefaultLevelMaxY;
  auto value = parse_number_text(*text);
  if (!value) return std::unexpected(argument_invalid("--level-max-y must be a number"));
  // The value is written into the JSON payload, and JSON has no form for infinity or NaN.
  if (!std::isfinite(*value)) return std::unexpected(argument_invalid("--level-max-y must be finite"));
  return *value;
}

CliResult<std::uint64_t> top_n_option(const CliOptions& options) {
  auto text = option_value(options, "--top-n");
  if (!text) return kDefaultTopN;
  // Zero is accepted here and passed on to the scan as given.
  auto value = parse_unsigned_text(*text);
  if (!value) return std::unexpected(argument_invalid("--top-n must be an integer"));
  return *value;
}

// The stack is previewed at the world's top, whatever the profile says.
CliResult<std::string> payload_at_top(json::SortedJson& payload, double level_max_y) {
  // Both members are added or replaced before the text is made, so the document and its text agree
  // when they are installed together.
  payload["y"] = level_max_y;
  payload["levelMaxY"] = level_max_y;
  try {
    // Writing the text may throw; the exception is caught here so that it reaches the caller as an
    // error result.
    return json::dump_compact(payload);
  } catch (const std::exception& failure) {
    return std::unexpected(CliError{kProfilePayloadInvalid, failure.what()});
  }
}

// The payload goes in as it is held, with its text: neither is read again.
CliResult<wg::SamplerService> install_stack(json::SortedJson payload, std::string payload_text) {
  // This 1 is the service's own thread count. The --threads value goes to the scan instead.
  auto service = wg::spawn_sampler_threads(1);
  if (!service) return std::unexpected(CliError{"SAMPLER_UPLOAD_FAILED", service.error()});
  auto installed =
      wg::apply_preview_stack_document(*service, kAnalyticsRevision, std::move(payload), std::move(payload_text));
  if (!installed) return std::unexpected(CliError{"SAMPLER_UPLOAD_FAILED", installed.error()});
  return std::move(*service);
}

}  // namespace

CommandOutcome run_region_analytics(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front() != "region") {
    return std::unexpected(argument_invalid("analytics requires region"));
  }
  VRL_CLI_TRY(sources, take_option_value({arguments.begin() + 1, arguments.end()}, "--source"));
  VRL_CLI_TRY(options, parse_cli_options(sources->remaining));
  VRL_CLI_TRY(known, reject_unknown_options(*options, kAllowedOptions));
  // The order of these steps decides which error is reported: a bad --grid-size is found before
  // the profile is loaded, a bad --min-x only after the stack is installed.
  VRL_CLI_TRY(grid_size, grid_size_option(*options));
  VRL_CLI_TRY(threads, threads_option(*options, wg::usable_thread_count()));
  VRL_CLI_TRY(profile, load_cli_profile(*options, sources->values));
  VRL_CLI_TRY(level_max_y, level_max_y_option(*options));
  // Measured against the stack's own sea unless one is given: the End has none at 63.
  const double stack_sea_level = wg::preview_stack_level(profile->payload).seaLevel;
  VRL_CLI_TRY(payload_text, payload_at_top(profile->payload, *level_max_y));
  // Payload and text are both given away here, which is why the stack's sea level was read above.
  VRL_CLI_TRY(service, install_stack(std::move(profile->payload), std::move(*payload_text)));

  wg::RegionMetricsRequest request;
  request.revision = kAnalyticsRevision;
  VRL_CLI_TRY(min_x, require_number_option(*options, "--min-x"));
  VRL_CLI_TRY(min_z, require_number_option(*options, "--min-z"));
  VRL_CLI_TRY(max_x, require_number_option(*options, "--max-x"));
  VRL_CLI_TRY(max_z, require_number_option(*options, "--max-z"));
  VRL_CLI_TRY(top_n, top_n_option(*options));
  VRL_CLI_TRY(sea_level, sea_level_option(*options));
  request.minBlockX = *min_x;
  request.minBlockZ = *min_z;
  request.maxBlockX = *max_x;
  request.maxBlockZ = *max_z;
  request.gridSize = *grid_size;
  request.topN = *top_n;
  // With --sea-level 70 on a stack whose sea is at 63 the report uses 70; without the option it
  // uses 63.
  request.seaLevel = sea_level->value_or(stack_sea_level);
  request.levelMinY = kLevelMinY;
  // The same height was written into the payload, so the scanned range ends where the preview
  // does: -64 to 320 by default.
  request.levelMaxY = *level_max_y;

  auto report = wg::scan_region_metrics_job(*service, request, *threads);
  if (!report) return std::unexpected(CliError{"ANALYTICS_FAILED", report.error().message});
  // The report is turned into text and read back to get a JSON value for the response. If that
  // reading fails, a finished error response is returned, not a CliError as in the failures above.
  auto result = json::parse_sorted(wg::region_metrics_to_json(*report));
  if (!result) return cli_error_response(cli_serialization_error(result.error()));
  return cli_success_response(std::move(*result));
}

}  // namespace vrl::diagnostics
