#pragma once
// Which biome a biome source puts at a quart position.
#include <string_view>

#include "worldgen_core/biome/biome_source.h"
#include "worldgen_core/biome/climate_sampler.h"

namespace vrl::wg {

// `surface` (the stack's surface-biomes setting) reads the multi-noise
// source at depth 0, where every surface entry lies, whatever the y.
// Never fails; a non-finite coordinate counts as 0. `scratch` and `hint`
// are the calling thread's (the climate search starts from `hint`). The
// id lives as long as `source`: copying it is the caller's choice.
std::string_view sample_biome_source(const BiomeSource& source, double quart_x, double quart_y, double quart_z,
                                     const ClimateSampler& sampler, const DensityProgram& program,
                                     DensityScratch& scratch, ClimateSearchHint& hint, bool surface);

}  // namespace vrl::wg
