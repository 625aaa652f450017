/*
 * Carries "profile inspect" from its argument words to a response: the source keys are split off,
 * the other options are parsed and checked, the profile is loaded, and the answer is put together
 * from its payload and summary. The loaded profile is handed over by value, so its large parts can
 * be moved into the answer.
 */
#include "diagnostics/profile_inspect.h"

#include "diagnostics/cli_options.h"

namespace vrl::diagnostics {
namespace {

constexpr std::string_view kAllowedOptions[] = {"--profile", "--seed", "--dimension", "--include-payload"};

}  // namespace

json::SortedJson read_climate_router(const json::SortedJson& payload) {
  const json::SortedJson::json_pointer snake("/noiseGeneratorSettingsJson/noise_router");
  const json::SortedJson::json_pointer camel("/noiseGeneratorSettingsJson/noiseRouter");
  json::SortedJson router = nullptr;
  // The pointer test is false when any step of the path is missing, so the parents need no checks.
  // The snake case key wins whenever it exists, even if it holds null.
  if (payload.contains(snake)) {
    router = payload.at(snake);
  } else if (payload.contains(camel)) {
    router = payload.at(camel);
  }
  json::SortedJson climate = json::SortedJson::object();
  climate["temperature"] = member_or_null(router, "temperature");
  climate["vegetation"] = member_or_null(router, "vegetation");
  return climate;
}

json::SortedJson profile_inspect_result(LoadedCliProfile profile, const std::vector<std::string>& source_keys,
                                        bool include_payload) {
  const json::SortedJson& payload = profile.payload;
  json::SortedJson result = json::SortedJson::object();
  result["climateRouter"] = read_climate_router(payload);
  result["dimension"] = member_or_null(payload, "dimension");
  result["profile"] = std::move(profile.summary);
  result["seed"] = member_or_null(payload, "seed");
  result["selectedSourceKeys"] = source_keys;
  result["sourceStackFingerprint"] = member_or_null(payload, "sourceStackFingerprint");
  result["warnings"] = payload.contains("warnings") ? payload.at("warnings") : json::SortedJson::array();
  // This move has to stay last: `payload` refers to the same object, and every copy above reads
  // from it.
  if (include_payload) result["previewStackPayload"] = std::move(profile.payload);
  return result;
}

CommandOutcome run_profile_inspect(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front() != "inspect") {
    return std::unexpected(argument_invalid("profile requires the inspect subcommand"));
  }
  // --source is taken out first because it is not among the allowed options and would be refused
  // below.
  VRL_CLI_TRY(sources, take_option_value({arguments.begin() + 1, arguments.end()}, "--source"));
  VRL_CLI_TRY(options, parse_cli_options(sources->remaining));
  VRL_CLI_TRY(known, reject_unknown_options(*options, kAllowedOptions));
  VRL_CLI_TRY(profile, load_cli_profile(*options, sources->values));

  // The presence of --include-payload decides; its value is not looked at here.
  return cli_success_response(
      profile_inspect_result(std::move(*profile), sources->values, options->contains("--include-payload")));
}

}  // namespace vrl::diagnostics
