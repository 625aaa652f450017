#pragma once
// "profile inspect": what loading a source profile gives, its summary and
// its preview stack for one seed and dimension.
#include <string>
#include <vector>

#include "diagnostics/cli_profile.h"
#include "diagnostics/cli_responses.h"
#include "platform/json_fwd.h"

namespace vrl::diagnostics {

// {temperature, vegetation} of the stack's noise router (under noise_router,
// else noiseRouter), each null when not found.
json::SortedJson read_climate_router(const json::SortedJson& payload);

// The answer's object: router, dimension, seed, fingerprint and warnings
// copied from the stack (null, or [] for warnings, when absent), the summary,
// the source keys, and the whole stack when asked for.
json::SortedJson profile_inspect_result(LoadedCliProfile profile, const std::vector<std::string>& source_keys,
                                        bool include_payload);

// `arguments` follow the word "profile".
CommandOutcome run_profile_inspect(const std::vector<std::string>& arguments);

}  // namespace vrl::diagnostics
