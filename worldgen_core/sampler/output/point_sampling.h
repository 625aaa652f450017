#pragma once
// One point of an installed preview stack, sampled on the calling thread:
// the console's probe reads its region's centre this way. Any stored
// revision may be sampled, the latest of its lane or not, and render runs
// play no part. Every call compiles the stack afresh; nothing is cached.
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "worldgen_core/climate/climate_point.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::wg {

// x, y and z are blocks; they are read at quarts x / 4, y / 4, z / 4, so
// the sampled block is 4 * trunc(x / 4) (x = -101 reads -100). With
// `surface` the point's depth is 0.
Outcome<TargetPoint> sample_point_climate(const SamplerService& service, std::string_view revision, double x, double y,
                                          double z, bool surface);

// The biome id there; with `surface` a multi-noise source searches at depth 0.
Outcome<std::string> sample_point_biome(const SamplerService& service, std::string_view revision, double x, double y,
                                        double z, bool surface);

}  // namespace vrl::wg
