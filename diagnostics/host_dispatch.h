#pragma once
// The headless host's commands: stack uploads and region metrics on the
// host's one sampling service, the four learning commands, and shutdown.
#include <string>

#include "diagnostics/host_request.h"
#include "diagnostics/cli_responses.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::diagnostics {

struct HostReply {
  CliResponse response;
  bool shutdown = false;  // set only by "shutdown"
};

// Every failure is answered; none ends the host.
HostReply dispatch_host_command(const wg::SamplerService& service, HostRequest request);

// The envelope for a request id and a result or an error.
CliResponse host_response(std::string request_id, CliResult<json::SortedJson> outcome);

}  // namespace vrl::diagnostics
