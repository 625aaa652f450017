#pragma once
// The JSON-lines headless host: one request per line on the input, one
// response per line on the output.
#include <cstdio>

#include "platform/result.h"

namespace vrl::diagnostics {

// Serves until the input ends; a failure ends the host with its text.
Status run_headless_host(std::FILE* input, std::FILE* output);

}  // namespace vrl::diagnostics
