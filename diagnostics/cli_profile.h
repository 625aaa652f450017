#pragma once
// Loading of a source profile for the console commands: its summary, and
// the preview stack of the selected sources for one seed and dimension as
// text and as a generic JSON value, built by the same library code the
// desktop uses.
#include <string>
#include <vector>

#include "diagnostics/cli_options.h"
#include "platform/json_io.h"

namespace vrl::diagnostics {

inline constexpr char kProfileLoadFailed[] = "PROFILE_LOAD_FAILED";
inline constexpr char kProfilePayloadInvalid[] = "PROFILE_PAYLOAD_INVALID";

struct LoadedCliProfile {
  std::string payload_text;  // the stack document as its writer produced it
  json::SortedJson summary;  // the source-profile summary, built afresh
  json::SortedJson payload;  // the stack read back
};

// A copy of the object's member, or null when it is absent or the value is
// not an object: how commands copy members of a summary or a stack.
json::SortedJson member_or_null(const json::SortedJson& object, const char* key);

// The --seed option made canonical as the page makes its seed box ("0"
// without it), so that one seed text is one world in both programs.
std::string cli_seed(const CliOptions& options);

// The --dimension option ("minecraft:overworld" without it).
std::string cli_dimension(const CliOptions& options);

// Options --profile, --seed, --dimension; the carried vanilla data of the
// default version.
CliResult<LoadedCliProfile> load_cli_profile(const CliOptions& options, const std::vector<std::string>& source_keys);

}  // namespace vrl::diagnostics
