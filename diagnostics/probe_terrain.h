#pragma once
// Whether the probe's candidate keeps the baseline's terrain: when no
// override reaches the final density, the surface function or the terrain
// function, the candidate's surfaces and terrain values are the baseline's
// and its region scan need only sample biomes.
#include <span>

#include "diagnostics/probe_override.h"
#include "platform/json_fwd.h"

namespace vrl::diagnostics {

// Told from the references in the baseline stack document: every text inside
// the noise router's final density and the definitions it reaches, and the
// surface and terrain function ids, counts as a reference when it names a
// density function or noise (bare ids under "minecraft:"), so the answer errs
// towards no. No as well for a document of another shape or grammar.
bool overrides_keep_terrain(const json::SortedJson& baseline, std::span<const ProbeOverride> overrides);

}  // namespace vrl::diagnostics
