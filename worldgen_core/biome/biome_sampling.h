#pragma once
// Which biome a biome source puts at a quart position.
#include <string>

#include "worldgen_core/biome/biome_source.h"
#include "worldgen_core/biome/climate_sampler.h"

namespace vrl::wg {

// `surface` (the stack's surface-biomes setting) reads the multi-noise
// source at depth 0, where every surface entry lies, whatever the y.
// Never fails; a non-finite coordinate counts as 0.
std::string sample_biome_source(const BiomeSource& source, double quart_x, double quart_y, double quart_z,
                                const ClimateSampler& sampler, DensityProgram& program, bool surface);

}  // namespace vrl::wg
