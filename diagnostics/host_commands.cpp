// The headless host's command handlers, one per row of
// contract/host_commands.json.
#include <exception>
#include <functional>

#include "contract/host_contract.h"
#include "diagnostics/learning_host_commands.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"

namespace vrl::diagnostics::host {
namespace {

constexpr std::uint64_t kDefaultTopN = 16;

using LearningHandler = std::function<Result<json::SortedJson>(std::string_view, json::SortedJson)>;

json::SortedJson single(const char* key, json::SortedJson value) {
  json::SortedJson object = json::SortedJson::object();
  object[key] = std::move(value);
  return object;
}

// Without a sea level the scan measures against the revision's own sea, as
// the map does: the End has none at 63.
double default_sea_level(const wg::SamplerService& service, const std::string& revision) {
  // The lookup can fail or find nothing; both fall through to the scan request's own default
  // instead of becoming an error here.
  auto installed = wg::find_installed_stack(service, revision);
  if (installed && *installed) return (*installed)->compilation->level().seaLevel;
  return wg::RegionMetricsRequest{}.seaLevel;
}

// Shared by the four learning handlers: whatever goes wrong in one is answered under a single code
// with the handler's own text, and a success is passed on unchanged.
HostOutcome learning(const LearningHandler& handler, std::string_view database_path, json::SortedJson payload) {
  auto reply = handler(database_path, std::move(payload));
  if (!reply) return host_failure("LEARNING_STORE_FAILED", reply.error());
  return std::move(*reply);
}

}  // namespace

HostOutcome upload(HostContext& context, UploadRequest request) {
  std::string text;
  try {
    // The payload arrives as parsed JSON but the stack is applied from text, so it is written out
    // again. Writing can throw, and neither dispatch_host_command nor run_headless_host catches,
    // so the exception is turned into an answer here.
    text = json::dump_compact(request.payload);
  } catch (const std::exception& error) {
    return host_failure("PAYLOAD_INVALID", error.what());
  }
  // An absent list of changes is treated as an empty one.
  const std::vector<wg::StackNumericChange> changes = request.changes.value_or(std::vector<wg::StackNumericChange>{});
  auto installed = wg::apply_preview_stack(context.service, request.revision, text, request.base_revision, changes);
  if (!installed) return host_failure("SAMPLER_UPLOAD_FAILED", installed.error());
  // Echoes the revision under which the stack was applied, the name a later metrics request gives
  // to scan it.
  return single("revision", request.revision);
}

// Copies the request into a scan, fills in the absent options that have a default here, and runs
// the scan to its end before returning, so the host reads no further line meanwhile.
HostOutcome metrics(HostContext& context, MetricsRequest request) {
  wg::RegionMetricsRequest scan;
  scan.revision = request.revision;
  scan.minBlockX = request.min_block_x;
  scan.minBlockZ = request.min_block_z;
  scan.maxBlockX = request.max_block_x;
  scan.maxBlockZ = request.max_block_z;
  scan.gridSize = request.grid_size;
  scan.topN = request.top_n.value_or(kDefaultTopN);
  // Presence decides, not the value: a sea level of 0 is used as given, and the revision is looked
  // up only when none was sent.
  scan.seaLevel = request.sea_level ? *request.sea_level : default_sea_level(context.service, scan.revision);
  scan.levelMinY = request.level_min_y;
  scan.levelMaxY = request.level_max_y;
  // On the host's own thread, one request at a time.
  auto report = wg::scan_region_metrics_job(context.service, scan);
  if (!report) return host_failure("METRICS_FAILED", report.error().message);
  // The report is written as JSON text; reading it back lets it sit in the envelope as an object
  // and not as a quoted string.
  auto result = json::parse_sorted(wg::region_metrics_to_json(*report));
  if (!result) return host_failure("RESPONSE_SERIALIZATION_FAILED", result.error());
  return std::move(*result);
}

// Only makes the answer. The host ends because the command's table row sets ends_host, which
// dispatch_host_command copies into the reply for run_headless_host to act on.
HostOutcome shutdown(HostContext&) { return single("shutdown", true); }

HostOutcome learning_load(HostContext&, LearningLoadRequest request) {
  // The path is passed as a view into the request, which this function holds by value, so it stays
  // valid for the whole call although the payload is moved out. Each request names its own
  // database; the sampling service is not used.
  return learning(handle_learning_load, request.database_path, std::move(request.payload));
}

HostOutcome learning_start(HostContext&, LearningStartRequest request) {
  return learning(handle_learning_start, request.database_path, std::move(request.payload));
}

HostOutcome learning_finish(HostContext&, LearningFinishRequest request) {
  return learning(handle_learning_finish, request.database_path, std::move(request.payload));
}

HostOutcome learning_observe(HostContext&, LearningObserveRequest request) {
  return learning(handle_learning_observe, request.database_path, std::move(request.payload));
}

}  // namespace vrl::diagnostics::host
