/*
 * Loads a profile for a console command from its parsed options and a separate list of source
 * keys. load_cli_profile checks the arguments, builds the source summary and the preview stack,
 * and returns the stack both as text and as parsed JSON beside the summary. Failures come back as
 * CliError values, and the first one ends the load.
 */
#include "diagnostics/cli_profile.h"

#include <exception>

#include "contract/command_types_json.h"
#include "contract/minecraft_versions.h"
#include "profiles/profile_scan.h"
#include "worldgen_core/sampler/column/preview_seed.h"
#include "worldgen_core/sources/preview_stack_builder.h"

namespace vrl::diagnostics {
namespace {

constexpr char kDefaultSeed[] = "0";
constexpr char kDefaultDimension[] = "minecraft:overworld";

CliError load_failed(std::string message) { return CliError{kProfileLoadFailed, std::move(message)}; }

}  // namespace

std::string cli_seed(const CliOptions& options) {
  // The default applies only when --seed is absent; an empty value given by the user goes to
  // canonical_seed_text as it is.
  return wg::canonical_seed_text(option_value(options, "--seed").value_or(kDefaultSeed));
}

std::string cli_dimension(const CliOptions& options) {
  return option_value(options, "--dimension").value_or(kDefaultDimension);
}

// Gives JSON null both for a missing key and for a value that is not an object, so a caller cannot
// tell these from a member that is null.
json::SortedJson member_or_null(const json::SortedJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? json::SortedJson(nullptr) : *found;
}

CliResult<LoadedCliProfile> load_cli_profile(const CliOptions& options, const std::vector<std::string>& source_keys) {
  // Argument errors are settled before any profile is read, and a missing source is reported ahead
  // of a missing profile.
  if (source_keys.empty()) return std::unexpected(argument_invalid("at least one --source is required"));
  auto profile = require_option(options, "--profile");
  if (!profile) return std::unexpected(profile.error());
  const std::string seed = cli_seed(options);
  const std::string dimension = cli_dimension(options);

  auto summary = profiles::build_source_profile_summary(*profile);
  if (!summary) return std::unexpected(load_failed(summary.error()));
  // Client extras of a launcher instance are offered, as the desktop's
  // preview-stack command does.
  auto stack =
      wg::build_preview_stack(*profile, source_keys, seed, dimension, versions::kDefaultMinecraftVersion, true);
  if (!stack) return std::unexpected(load_failed(stack.error()));
  json::SortedJson summary_value;
  // Turns an exception from the conversion into the same kind of error as the other load steps.
  try {
    summary_value = json::SortedJson(contract::record_json(*summary));
  } catch (const std::exception& failure) {
    return std::unexpected(load_failed(std::string("serialize source profile summary: ") + failure.what()));
  }
  auto text = wg::serialize_preview_stack(*stack);
  if (!text) return std::unexpected(load_failed("serialize source profile preview stack: " + text.error()));
  // Parsed from the very text that is returned, so the two forms describe the same stack. A
  // failure here has its own code, unlike the load steps above.
  auto payload = json::parse_sorted(*text);
  if (!payload) {
    return std::unexpected(CliError{kProfilePayloadInvalid, "parse headless profile payload: " + payload.error()});
  }
  return LoadedCliProfile{std::move(*text), std::move(summary_value), std::move(*payload)};
}

}  // namespace vrl::diagnostics
