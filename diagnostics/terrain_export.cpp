/*
 * Turns the words of a terrain export command into one published fixture file. run_terrain_export
 * reads the options, has the output location checked, validates the rectangle, loads the profile,
 * samples it, encodes the result and publishes it, and the first failing step ends the run with
 * its own error. The request is completed on the way, because its sea level may come from the
 * loaded stack and its identity needs the whole profile. The profile is then moved into sampling,
 * so whatever is derived from it has to be taken before that.
 */
#include "diagnostics/terrain_export.h"

#include <optional>

#include "diagnostics/cli_options.h"
#include "diagnostics/fixture_publish.h"
#include "diagnostics/option_readers.h"
#include "diagnostics/terrain_fixture.h"
#include "diagnostics/terrain_fixture_forms.h"
#include "platform/digest.h"
#include "profiles/runtime_identity.h"
#include "worldgen_core/sampler/service/sampler_service.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/stack_level.h"

namespace vrl::diagnostics {
namespace {

// "--source" is missing here because run_terrain_export takes it out of the arguments before the
// rest are parsed and compared with this list.
constexpr std::string_view kAllowedOptions[] = {
    "--profile", "--seed",      "--dimension", "--min-x",  "--min-z",  "--max-x", "--max-z",
    "--step",    "--sea-level", "--biomes",    "--output", "--format", "--force", "--threads",
};

// The first code covers a bad format word, a rectangle that fails validation and a fixture that
// cannot be encoded; the second covers a refused output location as well as a failed publish.
constexpr char kExportInvalid[] = "TERRAIN_EXPORT_INVALID";
constexpr char kWriteFailed[] = "TERRAIN_EXPORT_WRITE_FAILED";

enum class FixtureForm { json, binary };

// An absent option means on. The words are matched exactly, so "On" or "true" is refused.
CliResult<bool> biomes_option(const CliOptions& options) {
  const auto text = option_value(options, "--biomes");
  if (!text || *text == "on") return true;
  if (*text == "off") return false;
  return std::unexpected(argument_invalid("--biomes must be on or off"));
}

// Its failure carries the export's code, not the argument code.
CliResult<FixtureForm> format_option(const CliOptions& options) {
  const auto text = option_value(options, "--format");
  if (!text || *text == "json") return FixtureForm::json;
  if (*text == "binary") return FixtureForm::binary;
  return std::unexpected(CliError{kExportInvalid, "format must be json or binary"});
}

std::string_view form_name(FixtureForm form) {
  switch (form) {
    case FixtureForm::json:
      return "json";
    case FixtureForm::binary:
      return "binary";
  }
  // Reached only when the value is none of the enumerators.
  return "json";
}

// The digest of a text member; a missing or non-text one hashes as "".
std::string digest_of_text_member(const json::SortedJson& object, const char* key) {
  const json::SortedJson member = member_or_null(object, key);
  // The type is tested first because get_ref may only be asked for the type the value really
  // holds.
  return "sha256:" + digest::sha256_hex(member.is_string() ? member.get_ref<const std::string&>() : std::string());
}

// The request as the options give it; without "--sea-level" its sea level is
// the stack's, filled in once the profile is loaded.
struct OptionRequest {
  TerrainExportRequest request;
  // Kept apart because request.seaLevel starts at 63.0, which could not be told from a 63 given on
  // the command line.
  bool sea_level_given = false;
};

// The four bounds and the step are required, the sea level is not. Numbers are stored as read:
// whether they form a usable rectangle is left to validate_terrain_request. They count quarts, so
// a minimum of 16 means block 64.
CliResult<OptionRequest> read_request(const CliOptions& options, bool biomes) {
  TerrainExportRequest request;
  request.biomes = biomes;
  VRL_CLI_TRY(min_x, require_integer_option(options, "--min-x"));
  VRL_CLI_TRY(min_z, require_integer_option(options, "--min-z"));
  VRL_CLI_TRY(max_x, require_integer_option(options, "--max-x"));
  VRL_CLI_TRY(max_z, require_integer_option(options, "--max-z"));
  VRL_CLI_TRY(step, require_integer_option(options, "--step"));
  VRL_CLI_TRY(sea_level, sea_level_option(options));
  request.minX = *min_x;
  request.minZ = *min_z;
  request.maxX = *max_x;
  request.maxZ = *max_z;
  request.step = *step;
  // Two layers: the result says whether reading succeeded, the optional inside it whether the
  // option was there. The has_value() below asks the inner one.
  if (*sea_level) request.seaLevel = **sea_level;
  return OptionRequest{std::move(request), sea_level->has_value()};
}

// Takes the profile by value because its payload and text are moved into the service, which lives
// only for this call. The order is fixed: start the service, install the stack, then sample under
// the same revision the stack was installed with.
CliResult<TerrainFixture> sample_fixture(LoadedCliProfile profile, const TerrainExportRequest& request,
                                         std::size_t threads) {
  // The export's one tile is wider than a map tile, so its private service
  // is started with the export's own ceiling; its workers share the tile's rows.
  auto service = wg::spawn_sampler_threads(threads, kTerrainTileCeiling);
  if (!service) return std::unexpected(CliError{"SAMPLER_UPLOAD_FAILED", service.error()});
  // The payload as the profile read it: its text is not read again.
  if (auto installed = wg::apply_preview_stack_document(*service, kTerrainExportRevision, std::move(profile.payload),
                                                        std::move(profile.payload_text));
      !installed) {
    return std::unexpected(CliError{"SAMPLER_UPLOAD_FAILED", installed.error()});
  }
  auto fixture = sample_terrain_region(*service, kTerrainExportRevision, request);
  if (!fixture) return std::unexpected(CliError{"TERRAIN_EXPORT_FAILED", fixture.error()});
  // The two result types differ in their error, so the value has to be passed on by itself;
  // without the move the whole cell grid would be copied.
  return std::move(*fixture);
}

Result<std::string> write_fixture(const TerrainFixture& fixture, FixtureForm form) {
  switch (form) {
    case FixtureForm::json:
      return write_terrain_fixture_json(fixture);
    case FixtureForm::binary:
      return write_terrain_fixture_binary(fixture);
  }
  return fail("unknown fixture form");
}

// The answer printed for the command: it describes the fixture without its cells, and "output" is
// the path as it was given.
json::SortedJson export_result(const TerrainFixture& fixture, FixtureForm form, const std::string& output) {
  json::SortedJson result = json::SortedJson::object();
  result["cellCount"] = fixture.cellCount;
  result["contentSha256"] = fixture.contentSha256;
  result["depth"] = fixture.depth;
  result["fixtureId"] = fixture.id;
  result["format"] = form_name(form);
  result["output"] = output;
  result["schema"] = fixture.schema;
  result["width"] = fixture.width;
  return result;
}

}  // namespace

// The result becomes part of the text behind the fixture's content hash, so adding, renaming or
// changing a member here changes contentSha256 and the fixture id.
json::SortedJson terrain_export_identity(const LoadedCliProfile& profile, const std::string& seed,
                                         const std::string& dimension, const std::vector<std::string>& source_keys,
                                         double sea_level) {
  const json::SortedJson& payload = profile.payload;
  const json::SortedJson runtime = member_or_null(profile.summary, "runtimeIdentity");
  json::SortedJson minecraft_version = member_or_null(runtime, "minecraftVersion");
  // Absent: the default a runtime identity has without mmc-pack.json.
  if (minecraft_version.is_null()) minecraft_version = std::string(profiles::kDefaultMinecraftVersion);

  json::SortedJson identity = json::SortedJson::object();
  identity["dimension"] = dimension;
  identity["levelMaxY"] = member_or_null(payload, "levelMaxY");
  identity["levelMinY"] = member_or_null(payload, "levelMinY");
  identity["loaderId"] = member_or_null(runtime, "loaderId");
  identity["loaderVersion"] = member_or_null(runtime, "loaderVersion");
  identity["minecraftVersion"] = std::move(minecraft_version);
  identity["oracleId"] = "vrl-native-surface";
  identity["oracleVersion"] = 1;
  identity["previewHeightLimit"] = member_or_null(payload, "y");
  identity["profileKey"] = digest_of_text_member(profile.summary, "fingerprint");
  identity["seaLevel"] = sea_level;
  identity["seed"] = seed;
  // Stored as an array in the caller's order, so the same keys in another order give another hash.
  identity["selectedSourceKeys"] = source_keys;
  identity["sourceStackFingerprint"] = digest_of_text_member(payload, "sourceStackFingerprint");
  identity["surfaceAccuracy"] = "exact";
  identity["waterPolicyId"] = "vrl-preview-biome-or-below-sea";
  identity["waterPolicyVersion"] = 1;
  // Needs payload_text intact, so this has to run before sample_fixture moves it away.
  identity["worldgenResourceFingerprint"] = "sha256:" + digest::sha256_hex(profile.payload_text);
  return identity;
}

CommandOutcome run_terrain_export(const std::vector<std::string>& arguments) {
  // The empty test comes first: front() and the begin() + 1 below both need at least one argument.
  if (arguments.empty() || arguments.front() != "export") {
    return std::unexpected(argument_invalid("terrain requires the export subcommand"));
  }
  VRL_CLI_TRY(sources, take_option_value({arguments.begin() + 1, arguments.end()}, "--source"));
  VRL_CLI_TRY(options, parse_cli_options(sources->remaining));
  VRL_CLI_TRY(known, reject_unknown_options(*options, kAllowedOptions));
  const std::string seed = cli_seed(*options);
  const std::string dimension = cli_dimension(*options);
  VRL_CLI_TRY(biomes, biomes_option(*options));
  VRL_CLI_TRY(form, format_option(*options));
  VRL_CLI_TRY(output, require_option(*options, "--output"));
  const bool force = options->contains("--force");
  // Before any number is read: a refused location costs nothing and is
  // reported even when coordinates are missing.
  if (auto guarded = guard_output_location(*output, force); !guarded) {
    return std::unexpected(CliError{kWriteFailed, guarded.error()});
  }
  VRL_CLI_TRY(read, read_request(*options, *biomes));
  VRL_CLI_TRY(threads, threads_option(*options, wg::usable_thread_count()));
  TerrainExportRequest& request = read->request;
  // Done before the profile is loaded, so a bad rectangle is refused cheaply. Without a given sea
  // level this still sees the 63.0 default; the stack's own value is checked when
  // sample_terrain_region validates again.
  if (auto size = validate_terrain_request(request); !size) {
    return std::unexpected(CliError{kExportInvalid, size.error()});
  }
  VRL_CLI_TRY(profile, load_cli_profile(*options, sources->values));
  // Water is what lies below the stack's own sea unless a sea level is given.
  if (!read->sea_level_given) request.seaLevel = wg::preview_stack_level(profile->payload).seaLevel;
  // Stands between two steps it depends on: the sea level must be final, and the profile is moved
  // from in the next statement.
  request.identity = terrain_export_identity(*profile, seed, dimension, sources->values, request.seaLevel);

  VRL_CLI_TRY(fixture, sample_fixture(std::move(*profile), request, *threads));
  // The file is built completely in memory, so an encoding failure returns before anything is
  // published.
  auto bytes = write_fixture(*fixture, *form);
  if (!bytes) return std::unexpected(CliError{kExportInvalid, bytes.error()});
  if (auto published = publish_output_atomically(*output, *bytes, force); !published) {
    return std::unexpected(CliError{kWriteFailed, published.error()});
  }
  return cli_success_response(export_result(*fixture, *form, *output));
}

}  // namespace vrl::diagnostics
