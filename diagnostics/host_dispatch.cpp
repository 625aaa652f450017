#include "diagnostics/host_dispatch.h"

#include <exception>
#include <functional>

#include "diagnostics/learning_host_commands.h"
#include "worldgen_core/sampler/output/region_metrics.h"
#include "worldgen_core/sampler/output/region_scan.h"
#include "worldgen_core/sampler/service/stack_install.h"

namespace vrl::diagnostics {
namespace {

constexpr std::uint64_t kDefaultTopN = 16;

using Outcome = CliResult<json::SortedJson>;
using LearningHandler = std::function<Result<json::SortedJson>(std::string_view, json::SortedJson)>;

std::unexpected<CliError> failure(const char* code, std::string message) {
  return std::unexpected(CliError{code, std::move(message)});
}

// The first absent member of `present`, named in the order given.
std::optional<std::string> first_missing(std::initializer_list<std::pair<const char*, bool>> present) {
  for (auto [name, given] : present) {
    if (!given) return std::string(name);
  }
  return std::nullopt;
}

std::unexpected<CliError> missing_field(const std::string& name) {
  return failure(kArgumentInvalid, "missing required field " + name);
}

json::SortedJson single(const char* key, json::SortedJson value) {
  json::SortedJson object = json::SortedJson::object();
  object[key] = std::move(value);
  return object;
}

Outcome upload(const wg::SamplerService& service, HostRequest& request) {
  if (auto missing =
          first_missing({{"revision", request.revision.has_value()}, {"payload", request.payload.has_value()}})) {
    return missing_field(*missing);
  }
  std::string text;
  try {
    text = json::dump_compact(*request.payload);
  } catch (const std::exception& error) {
    return failure("PAYLOAD_INVALID", error.what());
  }
  const std::vector<wg::StackNumericChange> changes = request.changes.value_or(std::vector<wg::StackNumericChange>{});
  auto installed = wg::apply_preview_stack(service, *request.revision, text, request.baseRevision, changes);
  if (!installed) return failure("SAMPLER_UPLOAD_FAILED", installed.error());
  return single("revision", *request.revision);
}

// Without a sea level the scan measures against the revision's own sea, as
// the map does: the End has none at 63.
double default_sea_level(const wg::SamplerService& service, const std::string& revision) {
  auto installed = wg::find_installed_stack(service, revision);
  if (installed && *installed) return (*installed)->compilation->level().seaLevel;
  return wg::RegionMetricsRequest{}.seaLevel;
}

Outcome metrics(const wg::SamplerService& service, const HostRequest& request) {
  if (auto missing = first_missing({{"revision", request.revision.has_value()},
                                    {"minBlockX", request.minBlockX.has_value()},
                                    {"minBlockZ", request.minBlockZ.has_value()},
                                    {"maxBlockX", request.maxBlockX.has_value()},
                                    {"maxBlockZ", request.maxBlockZ.has_value()},
                                    {"gridSize", request.gridSize.has_value()}})) {
    return missing_field(*missing);
  }
  wg::RegionMetricsRequest scan;
  scan.revision = *request.revision;
  scan.minBlockX = *request.minBlockX;
  scan.minBlockZ = *request.minBlockZ;
  scan.maxBlockX = *request.maxBlockX;
  scan.maxBlockZ = *request.maxBlockZ;
  scan.gridSize = *request.gridSize;
  scan.topN = request.topN.value_or(kDefaultTopN);
  scan.seaLevel = request.seaLevel ? *request.seaLevel : default_sea_level(service, scan.revision);
  scan.levelMinY = request.levelMinY;
  scan.levelMaxY = request.levelMaxY;
  // On the host's own thread, one request at a time.
  auto report = wg::scan_region_metrics_job(service, scan);
  if (!report) return failure("METRICS_FAILED", report.error().message);
  auto result = json::parse_sorted(wg::region_metrics_to_json(*report));
  if (!result) return failure("RESPONSE_SERIALIZATION_FAILED", result.error());
  return std::move(*result);
}

Outcome learning(const LearningHandler& handler, HostRequest& request) {
  if (auto missing = first_missing(
          {{"databasePath", request.databasePath.has_value()}, {"payload", request.payload.has_value()}})) {
    return missing_field(*missing);
  }
  auto reply = handler(*request.databasePath, std::move(*request.payload));
  if (!reply) return failure("LEARNING_STORE_FAILED", reply.error());
  return std::move(*reply);
}

}  // namespace

CliResponse host_response(std::string request_id, CliResult<json::SortedJson> outcome) {
  if (!outcome) return CliResponse{std::move(request_id), false, std::nullopt, std::move(outcome.error())};
  return CliResponse{std::move(request_id), true, std::move(*outcome), std::nullopt};
}

HostReply dispatch_host_command(const wg::SamplerService& service, HostRequest request) {
  const std::string& command = request.command;
  Outcome outcome = failure("COMMAND_UNSUPPORTED", "unsupported host command " + command);
  if (command == "upload") {
    outcome = upload(service, request);
  } else if (command == "metrics") {
    outcome = metrics(service, request);
  } else if (command == "shutdown") {
    return HostReply{host_response(std::move(request.requestId), single("shutdown", true)), true};
  } else if (command == "learning.load") {
    outcome = learning(handle_learning_load, request);
  } else if (command == "learning.start") {
    outcome = learning(handle_learning_start, request);
  } else if (command == "learning.finish") {
    outcome = learning(handle_learning_finish, request);
  } else if (command == "learning.observe") {
    outcome = learning(handle_learning_observe, request);
  }
  return HostReply{host_response(std::move(request.requestId), std::move(outcome)), false};
}

}  // namespace vrl::diagnostics
