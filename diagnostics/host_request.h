#pragma once
// One request line of the headless host, read strictly: a known member given
// twice or of the wrong JSON type makes the whole line invalid, also when the
// command does not use it; null counts as absent; other members are ignored.
// The members are those of contract/host_commands.json.
#include <string_view>

#include "contract/host_contract.h"
#include "platform/json_io.h"

namespace vrl::diagnostics {

// The error describes the fault: the JSON reader's text, or which member
// is missing, repeated or of the wrong type.
Result<host::HostRequest> parse_host_request(std::string_view line, const json::ParseLimits& limits);

}  // namespace vrl::diagnostics
