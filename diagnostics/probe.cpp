/*
 * Compares a world generation profile with a changed copy of itself over one region. run_probe
 * reads the options and checks the overrides against the profile, then installs the profile as the
 * baseline revision and the overrides on top of it as the candidate revision of one sampler
 * service. Both revisions are sampled at the region's centre and scanned over the same grid, the
 * baseline first because its grid can be reused for the candidate. The two reports, the difference
 * of their biome shares and the inputs form the response. The first failing step ends the command
 * with its error.
 */
#include "diagnostics/probe.h"

#include <exception>
#include <optional>
#include <set>
#include <vector>

#include "diagnostics/cli_options.h"
#include "diagnostics/cli_profile.h"
#include "diagnostics/option_readers.h"
#include "diagnostics/probe_override.h"
#include "diagnostics/probe_terrain.h"
#include "worldgen_core/sampler/output/point_sampling.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/sampler_service.h"
#include "worldgen_core/sampler/service/stack_install.h"
#include "worldgen_core/sampler/service/stack_level.h"

namespace vrl::diagnostics {
namespace {

// Options that parse_cli_options may meet here. --source and --override are missing because
// run_probe takes them out of the arguments before this list is applied.
constexpr std::string_view kAllowedOptions[] = {
    "--profile", "--seed",  "--dimension", "--kind",  "--resource",  "--pointer",      "--value",
    "--min-x",   "--min-z", "--max-x",     "--max-z", "--grid-size", "--target-biome", "--threads",
};
// The single-override form. None of these may stand beside an --override.
constexpr std::string_view kSingletonOptions[] = {"--kind", "--resource", "--pointer", "--value"};

constexpr std::int32_t kMinProbeGridSize = 2;
constexpr std::uint64_t kProbeTopN = 256;

CliError probe_failed(std::string message) { return CliError{"PROBE_FAILED", std::move(message)}; }

// Accepts one of two forms: the four singleton options, which describe one override, or a list of
// --override texts. Either way a successful result holds at least one override, in the order
// given.
CliResult<std::vector<ProbeOverride>> read_overrides(const CliOptions& options,
                                                     const std::vector<std::string>& override_texts) {
  std::vector<ProbeOverride> overrides;
  // Without --override all four singleton options are required, and the first one missing is the
  // one reported.
  if (override_texts.empty()) {
    VRL_CLI_TRY(kind, require_option(options, "--kind"));
    VRL_CLI_TRY(resource, require_option(options, "--resource"));
    VRL_CLI_TRY(pointer, require_option(options, "--pointer"));
    VRL_CLI_TRY(value, require_number_option(options, "--value"));
    overrides.push_back({std::move(*kind), std::move(*resource), std::move(*pointer), *value});
    return overrides;
  }
  // Checked before a text is parsed, so mixing the forms is reported even when the --override
  // texts are malformed too.
  for (const std::string_view name : kSingletonOptions) {
    if (options.contains(name)) {
      return std::unexpected(
          argument_invalid("repeatable --override values cannot be mixed with singleton control options"));
    }
  }
  for (const std::string& text : override_texts) {
    VRL_CLI_TRY(parsed, parse_override_argument(text));
    overrides.push_back(std::move(*parsed));
  }
  return overrides;
}

// Once read_region has returned it, the bounds are finite, each minimum is below its maximum and
// gridSize is within the allowed range.
struct ProbeRegion {
  double minX = 0.0;
  double minZ = 0.0;
  double maxX = 0.0;
  double maxZ = 0.0;
  std::int32_t gridSize = 0;
};

// The options are read in a fixed order, so with several bad values the error names the first: the
// four bounds, then their order, then the grid size.
CliResult<ProbeRegion> read_region(const CliOptions& options) {
  ProbeRegion region;
  VRL_CLI_TRY(min_x, require_number_option(options, "--min-x"));
  VRL_CLI_TRY(min_z, require_number_option(options, "--min-z"));
  VRL_CLI_TRY(max_x, require_number_option(options, "--max-x"));
  VRL_CLI_TRY(max_z, require_number_option(options, "--max-z"));
  // Equal bounds are refused as well: a region from 0 to 0 has no width to scan.
  if (!(*min_x < *max_x && *min_z < *max_z)) {
    return std::unexpected(argument_invalid("probe max bounds must be greater than min bounds"));
  }
  VRL_CLI_TRY(grid_text, require_option(options, "--grid-size"));
  const auto grid_size = parse_integer_text(*grid_text);
  if (!grid_size) return std::unexpected(argument_invalid("--grid-size must be an integer"));
  // The message spells the range out as text, so it has to be changed together with
  // kMinProbeGridSize or wg::kMaxRegionGridSize.
  if (*grid_size < kMinProbeGridSize || *grid_size > wg::kMaxRegionGridSize) {
    return std::unexpected(argument_invalid("--grid-size must be in 2..1024"));
  }
  region.minX = *min_x;
  region.minZ = *min_z;
  region.maxX = *max_x;
  region.maxZ = *max_z;
  region.gridSize = *grid_size;
  return region;
}

// A missing member and one that is not a number both give nothing, so the request field it fills
// stays unset instead of becoming 0.
std::optional<double> number_member(const json::SortedJson& payload, const char* key) {
  const auto found = payload.find(key);
  if (found == payload.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

json::SortedJson target_point_to_json(const wg::TargetPoint& point) {
  // Non-finite values are written as null by the envelope's writer.
  return {{"temperature", point.temperature}, {"humidity", point.humidity}, {"continentalness", point.continentalness},
          {"erosion", point.erosion},         {"depth", point.depth},       {"weirdness", point.weirdness}};
}

// Both revisions at one point, so that a difference between them comes from the overrides and not
// from the position.
struct CentreSamples {
  wg::TargetPoint baseline_climate;
  wg::TargetPoint candidate_climate;
  std::string baseline_biome;
  std::string candidate_biome;
};

// In this order: both climate points, then both biomes; y 0, at the surface.
CliResult<CentreSamples> sample_centres(const wg::SamplerService& service, const ProbeRegion& region) {
  // Half the width added to the minimum: from -100 to 300 the width is 400 and the centre is 200 -
  // 100 = 100.
  const double cx = (region.maxX - region.minX) * 0.5 + region.minX;
  const double cz = (region.maxZ - region.minZ) * 0.5 + region.minZ;
  auto baseline_climate = wg::sample_point_climate(service, kProbeBaselineRevision, cx, 0.0, cz, true);
  if (!baseline_climate) return std::unexpected(probe_failed(baseline_climate.error().message));
  auto candidate_climate = wg::sample_point_climate(service, kProbeCandidateRevision, cx, 0.0, cz, true);
  if (!candidate_climate) return std::unexpected(probe_failed(candidate_climate.error().message));
  auto baseline_biome = wg::sample_point_biome(service, kProbeBaselineRevision, cx, 0.0, cz, true);
  if (!baseline_biome) return std::unexpected(probe_failed(baseline_biome.error().message));
  auto candidate_biome = wg::sample_point_biome(service, kProbeCandidateRevision, cx, 0.0, cz, true);
  if (!candidate_biome) return std::unexpected(probe_failed(candidate_biome.error().message));
  return CentreSamples{*baseline_climate, *candidate_climate, std::move(*baseline_biome), std::move(*candidate_biome)};
}

// Called once per revision, both times with the baseline's payload. The two requests therefore
// differ in the revision alone, and bounds, grid size, sea level and level limits are the same for
// both scans.
wg::RegionMetricsRequest probe_scan_request(const std::string& revision, const ProbeRegion& region,
                                            const json::SortedJson& baseline) {
  wg::RegionMetricsRequest request;
  request.revision = revision;
  request.minBlockX = region.minX;
  request.minBlockZ = region.minZ;
  request.maxBlockX = region.maxX;
  request.maxBlockZ = region.maxZ;
  request.gridSize = region.gridSize;
  request.topN = kProbeTopN;
  request.seaLevel = wg::preview_stack_level(baseline).seaLevel;
  request.levelMinY = number_member(baseline, "levelMinY");
  request.levelMaxY = number_member(baseline, "levelMaxY");
  return request;
}

// The baseline's scan keeps its grid for the candidate's.
CliResult<wg::RegionScan> scan_baseline_region(const wg::SamplerService& service,
                                               const wg::RegionMetricsRequest& request, std::size_t threads) {
  // Returns the grid beside the report. run_probe has to keep this result alive until the
  // candidate's scan is done, since that scan takes the grid by reference.
  auto scanned = wg::scan_region_grid_job(service, request, threads);
  if (!scanned) return std::unexpected(probe_failed(scanned.error().message));
  return std::move(*scanned);
}

// Overrides that leave the terrain alone change only biomes: the candidate
// keeps the baseline's surfaces, the costly part of a scan.
CliResult<wg::RegionMetricsResponse> scan_candidate_region(const wg::SamplerService& service,
                                                           const wg::RegionMetricsRequest& request,
                                                           const wg::RegionGrid& baseline_grid, bool keeps_terrain,
                                                           std::size_t threads) {
  // The short way is right only while both requests share bounds and grid size and the overrides
  // leave the surfaces as they are. Otherwise the candidate is scanned in full and baseline_grid
  // is not used.
  auto report = keeps_terrain ? wg::scan_region_biomes_job(service, request, baseline_grid, threads)
                              : wg::scan_region_metrics_job(service, request, threads);
  if (!report) return std::unexpected(probe_failed(report.error().message));
  return std::move(*report);
}

// The report is written as JSON text and parsed back into a value, so that it can be searched for
// shares and nested in the response. Text that does not parse is a serialization error, not a
// failed probe.
CliResult<json::SortedJson> report_value(const wg::RegionMetricsResponse& report) {
  auto value = json::parse_sorted(wg::region_metrics_to_json(report));
  if (!value) return std::unexpected(cli_serialization_error(value.error()));
  return std::move(*value);
}

// Candidate minus baseline for the ids of either report, with 0 for an id that one side lacks.
// Shares of 60 for a and 40 for b against 55 for a and 45 for c give a -5, b -40 and c 45.
json::SortedJson biome_share_delta(const json::SortedJson& baseline, const json::SortedJson& candidate,
                                   const std::optional<std::string>& target_biome) {
  const auto before = collect_top_biome_shares(baseline);
  const auto after = collect_top_biome_shares(candidate);
  std::set<std::string> ids;
  for (const auto& [id, percent] : before) ids.insert(id);
  for (const auto& [id, percent] : after) ids.insert(id);
  // The target gets an entry even when neither report lists it; its delta is then 0.
  if (target_biome) ids.insert(*target_biome);
  const auto share = [](const std::map<std::string, double>& shares, const std::string& id) {
    const auto found = shares.find(id);
    return found == shares.end() ? 0.0 : found->second;
  };
  json::SortedJson delta = json::SortedJson::object();
  for (const std::string& id : ids) delta[id] = share(after, id) - share(before, id);
  return delta;
}

}  // namespace

// Reads the id and percent pairs under /biomeShares/top. A report without that array gives an
// empty map, and an entry without a text id and a numeric percent is skipped. If an id comes
// twice, the later percent wins.
std::map<std::string, double> collect_top_biome_shares(const json::SortedJson& report) {
  std::map<std::string, double> shares;
  const json::SortedJson::json_pointer top("/biomeShares/top");
  // contains has to come first, because at throws on a path that does not exist.
  if (!report.contains(top) || !report.at(top).is_array()) return shares;
  for (const json::SortedJson& entry : report.at(top)) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    const auto percent = entry.find("percent");
    if (id == entry.end() || !id->is_string() || percent == entry.end() || !percent->is_number()) continue;
    shares[id->get<std::string>()] = percent->get<double>();
  }
  return shares;
}

// Everything that can be refused from the arguments alone is checked before the profile is loaded,
// and the overrides are checked against the profile before a sampler service is started. Bad input
// thus fails before the costly scans.
CommandOutcome run_probe(const std::vector<std::string>& arguments) {
  // The repeatable options are taken out one after the other, each step working on what the last
  // one left, and only the rest goes to parse_cli_options.
  VRL_CLI_TRY(sources, take_option_value(arguments, "--source"));
  VRL_CLI_TRY(override_texts, take_option_value(sources->remaining, "--override"));
  VRL_CLI_TRY(options, parse_cli_options(override_texts->remaining));
  VRL_CLI_TRY(known, reject_unknown_options(*options, kAllowedOptions));
  VRL_CLI_TRY(overrides, read_overrides(*options, override_texts->values));
  VRL_CLI_TRY(region, read_region(*options));
  VRL_CLI_TRY(threads, threads_option(*options, wg::usable_thread_count()));
  VRL_CLI_TRY(profile, load_cli_profile(*options, sources->values));

  // The candidate is the baseline with the overrides as numeric changes: the
  // service makes it from the baseline's compiled stack, with no copy of the
  // document written or read.
  std::vector<wg::StackNumericChange> changes;
  // One bad override ends the probe. The changes keep the order of the overrides in which they
  // were given.
  for (const ProbeOverride& override_value : *overrides) {
    VRL_CLI_TRY(checked, check_probe_override(profile->payload, override_value));
    changes.push_back(probe_override_change(override_value));
  }

  // What the answer needs of the baseline is taken before both documents
  // go to the service.
  const bool keeps_terrain = overrides_keep_terrain(profile->payload, *overrides);
  // Both requests read the payload, which is moved into the service further down, so they have to
  // be built before that.
  const wg::RegionMetricsRequest baseline_request =
      probe_scan_request(kProbeBaselineRevision, *region, profile->payload);
  const wg::RegionMetricsRequest candidate_request =
      probe_scan_request(kProbeCandidateRevision, *region, profile->payload);
  // Taken from the payload now for the same reason; it is put into the response at the end.
  json::SortedJson identity = {{"dimension", member_or_null(profile->payload, "dimension")},
                               {"seed", member_or_null(profile->payload, "seed")},
                               {"sourceStackFingerprint", member_or_null(profile->payload, "sourceStackFingerprint")}};

  auto service = wg::spawn_sampler_threads(1);
  if (!service) return std::unexpected(probe_failed(service.error()));
  // Moves the payload and its text away. After this call only profile->summary is still read.
  if (auto installed = wg::apply_preview_stack_document(*service, kProbeBaselineRevision, std::move(profile->payload),
                                                        std::move(profile->payload_text));
      !installed) {
    return std::unexpected(probe_failed(installed.error()));
  }
  // Names the baseline revision as its base, so it has to follow the baseline's install. The
  // document is an empty object; what differs comes from changes.
  if (auto installed = wg::apply_preview_stack(*service, kProbeCandidateRevision, "{}",
                                               std::string(kProbeBaselineRevision), changes);
      !installed) {
    return std::unexpected(probe_failed(installed.error()));
  }
  // The cheap samples come before the scans, so a stack that cannot be sampled at the centre fails
  // early.
  VRL_CLI_TRY(centres, sample_centres(*service, *region));
  VRL_CLI_TRY(baseline_scan, scan_baseline_region(*service, baseline_request, *threads));
  // Needs the grid of the scan above, which fixes the order of the two.
  VRL_CLI_TRY(candidate_scan,
              scan_candidate_region(*service, candidate_request, baseline_scan->grid, keeps_terrain, *threads));
  VRL_CLI_TRY(baseline_report, report_value(baseline_scan->report));
  VRL_CLI_TRY(candidate_report, report_value(*candidate_scan));

  json::SortedJson applied = json::SortedJson::array();
  for (const ProbeOverride& override_value : *overrides) applied.push_back(probe_override_to_json(override_value));
  json::SortedJson result = json::SortedJson::object();
  // Computed while both reports are still in place; the next two assignments move them into the
  // result.
  result["biomeShareDelta"] =
      biome_share_delta(*baseline_report, *candidate_report, option_value(*options, "--target-biome"));
  result["baseline"] = std::move(*baseline_report);
  result["candidate"] = std::move(*candidate_report);
  result["baselineBiome"] = centres->baseline_biome;
  result["candidateBiome"] = centres->candidate_biome;
  result["baselineClimate"] = target_point_to_json(centres->baseline_climate);
  result["candidateClimate"] = target_point_to_json(centres->candidate_climate);
  result["identity"] = std::move(identity);
  // A single override is also given by itself, and with several this is null. The copy has to be
  // taken before applied is moved away on the next line.
  result["override"] = applied.size() == 1 ? applied.front() : json::SortedJson(nullptr);
  result["overrides"] = std::move(applied);
  result["profile"] = std::move(profile->summary);
  result["region"] = {{"gridSize", region->gridSize},
                      {"maxX", region->maxX},
                      {"maxZ", region->maxZ},
                      {"minX", region->minX},
                      {"minZ", region->minZ}};
  // The --source values as given on the command line, which were also what the profile was loaded
  // with.
  result["selectedSourceKeys"] = sources->values;
  return cli_success_response(std::move(result));
}

}  // namespace vrl::diagnostics
