#pragma once
// The companion mod's progress lines ("[VEYRA-PREGEN] <status> key=value
// ...") turned into one summary record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"

namespace vrl::pregen {

struct PregenLogSummary {
  std::string status;  // ASCII letters in lower case
  std::optional<std::uint64_t> completedChunks;
  std::optional<std::uint64_t> totalChunks;
  std::optional<std::uint64_t> completedRegions;
  std::optional<std::uint64_t> totalRegions;
  std::optional<std::uint8_t> percent;
  // May hold a value that JSON cannot (NaN, infinity); written as null.
  std::optional<double> chunksPerSecond;
  std::optional<std::uint64_t> etaSeconds;
  std::optional<std::array<std::int32_t, 2>> currentChunk;
  std::optional<std::array<std::int32_t, 2>> currentRegion;
  std::string lastMessage;  // the line as given
  // Every key, a missing value as null.
  json::Json to_json() const;
};

// Nothing when the line is not a progress line, or when its chunks= or
// regions= value does not read; a bad value of another key is null.
std::optional<PregenLogSummary> parse_pregen_log_line(std::string_view line);

// The summary of the last progress line, or nothing.
std::optional<PregenLogSummary> summarize_pregen_log(const std::vector<std::string>& lines);

}  // namespace vrl::pregen
