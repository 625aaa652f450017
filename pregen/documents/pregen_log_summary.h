#pragma once
// The companion mod's progress lines ("[VEYRA-PREGEN] <status> key=value
// ...") turned into one summary record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/command_types.h"

namespace vrl::pregen {

// The status in lower-case ASCII letters, the line as given, and each value
// the line names: a percent up to 100, a chunk and a region as their two
// coordinates. The rate may be one JSON cannot hold (NaN, infinity), which
// is written as null.
using PregenLogSummary = contract::PregenLogSummary;

// Nothing when the line is not a progress line, or when its chunks= or
// regions= value does not read; a bad value of another key is null.
std::optional<PregenLogSummary> parse_pregen_log_line(std::string_view line);

// The summary of the last progress line, or nothing.
std::optional<PregenLogSummary> summarize_pregen_log(const std::vector<std::string>& lines);

}  // namespace vrl::pregen
