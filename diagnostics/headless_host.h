#pragma once
// The JSON-lines headless host: one request per line on the input, one
// response per line on the output, in the order of the lines.
#include <cstdio>

#include "platform/json_io.h"
#include "platform/result.h"

namespace vrl::diagnostics {

// Serves until the input ends or a "shutdown" is answered; a failing read,
// write or flush ends the host with its text. A line beyond `limits` (its
// bytes or its nesting) is answered REQUEST_INVALID and the host goes on.
Status run_headless_host(std::FILE* input, std::FILE* output, const json::ParseLimits& limits = {});

}  // namespace vrl::diagnostics
