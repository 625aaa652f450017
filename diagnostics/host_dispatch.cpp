/*
 * Scans the command table for the request's command, runs the matching row and wraps its outcome
 * under the request's own id, so a client can pair the two. A name without a row is answered as a
 * failure in the same envelope.
 */
#include "diagnostics/host_dispatch.h"

namespace vrl::diagnostics {

CliResponse host_response(std::string request_id, CliResult<json::SortedJson> outcome) {
  if (!outcome) return CliResponse{std::move(request_id), false, std::nullopt, std::move(outcome.error())};
  return CliResponse{std::move(request_id), true, std::move(*outcome), std::nullopt};
}

HostReply dispatch_host_command(const wg::SamplerService& service, host::HostRequest request) {
  host::HostContext context{service};
  for (const host::HostCommandEntry& entry : host::kHostCommandEntries) {
    if (entry.name != request.command) continue;
    host::HostOutcome outcome = entry.run(context, request);
    // The row, not the outcome, decides whether the host ends.
    return HostReply{host_response(std::move(request.request_id), std::move(outcome)), entry.ends_host};
  }
  return HostReply{
      host_response(std::move(request.request_id),
                    host::host_failure("COMMAND_UNSUPPORTED", "unsupported host command " + request.command)),
      false};
}

}  // namespace vrl::diagnostics
