#pragma once
// The headless host's dispatch: a request's command found in the host's
// command table (contract/host_commands.json) by its exact name, and run.
#include <string>

#include "contract/host_contract.h"
#include "diagnostics/cli_responses.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::diagnostics {

struct HostReply {
  CliResponse response;
  bool shutdown = false;  // set by a command that ends the host
};

// Every failure is answered; none ends the host.
HostReply dispatch_host_command(const wg::SamplerService& service, host::HostRequest request);

// The envelope for a request id and a result or an error.
CliResponse host_response(std::string request_id, CliResult<json::SortedJson> outcome);

}  // namespace vrl::diagnostics
