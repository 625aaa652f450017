#pragma once
// What the headless host's commands share: what a handler runs with, what it
// answers, and the row of the host's command table (contract/host_contract.h,
// generated from contract/host_commands.json).
#include <string>
#include <string_view>

#include "diagnostics/cli_responses.h"
#include "platform/json_io.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::diagnostics::host {

struct HostRequest;

struct HostContext {
  // The host's one sampling service.
  const wg::SamplerService& service;
};

using HostOutcome = CliResult<json::SortedJson>;

struct HostCommandEntry {
  std::string_view name;
  bool ends_host;  // the host ends once this command is answered
  HostOutcome (*run)(HostContext&, HostRequest&);
};

inline std::unexpected<CliError> host_failure(const char* code, std::string message) {
  return std::unexpected(CliError{code, std::move(message)});
}

// A command's required member absent.
inline std::unexpected<CliError> missing_field(std::string_view name) {
  return host_failure(kArgumentInvalid, "missing required field " + std::string(name));
}

}  // namespace vrl::diagnostics::host
