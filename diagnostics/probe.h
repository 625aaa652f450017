#pragma once
// "probe": how overriding numeric controls of a profile's density functions
// or noises moves the biomes of a region. The baseline stack and a candidate
// with the overrides applied are installed on a private sampling service;
// both centre points are sampled and both regions scanned.
#include <map>
#include <string>
#include <vector>

#include "diagnostics/cli_responses.h"
#include "platform/json_fwd.h"

namespace vrl::diagnostics {

inline constexpr char kProbeBaselineRevision[] = "diagnostic-baseline:1";
inline constexpr char kProbeCandidateRevision[] = "diagnostic-candidate:1";

// Biome id to percent from a report's /biomeShares/top; elements without a
// text id or a numeric percent are skipped, a later id replaces an earlier.
std::map<std::string, double> collect_top_biome_shares(const json::SortedJson& report);

// `arguments` follow the word "probe".
CommandOutcome run_probe(const std::vector<std::string>& arguments);

}  // namespace vrl::diagnostics
