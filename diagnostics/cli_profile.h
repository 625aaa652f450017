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
// The carried vanilla data the console evaluates against.
inline constexpr char kCliMinecraftVersion[] = "1_21_1";

struct LoadedCliProfile {
  std::string payload_text;   // the stack document as its writer produced it
  json::SortedJson summary;   // the source-profile summary, built afresh
  json::SortedJson payload;   // the stack read back
};

// A copy of the object's member, or null when it is absent or the value is
// not an object: how commands copy members of a summary or a stack.
json::SortedJson member_or_null(const json::SortedJson& object, const char* key);

// Options --profile, --seed ("0"), --dimension ("minecraft:overworld").
CliResult<LoadedCliProfile> load_cli_profile(const CliOptions& options,
                                             const std::vector<std::string>& source_keys);

}  // namespace vrl::diagnostics
