#include "worldgen_core/biome/climate_sampler.h"

#include <algorithm>

#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/random/java_math.h"

namespace vrl::wg {

namespace {

std::array<DensityNodeId, 6> climate_nodes(const ClimateSampler& sampler) {
  return {sampler.temperature, sampler.vegetation, sampler.continents, sampler.erosion, sampler.depth, sampler.ridges};
}

}  // namespace

Result<ClimateSampler> build_climate_sampler(const DensityCompileContext& context) {
  const auto vegetation = router_slot_from_field_name("vegetation");
  const auto continents = router_slot_from_field_name("continents");
  if (!context.router || !vegetation || !continents) return fail("router field");
  ClimateSampler sampler{
      context.router_node(RouterSlot::temperature),
      context.router_node(*vegetation),
      context.router_node(*continents),
      context.router_node(RouterSlot::erosion),
      context.router_node(RouterSlot::depth),
      context.router_node(RouterSlot::ridges),
  };
  const bool same_as_point = std::ranges::all_of(climate_nodes(sampler), [&](DensityNodeId node) {
    return single_point_matches_chunk_at_quarts(context.program, node);
  });
  if (same_as_point) sampler.mode = DensityEvalMode::single_point;
  return sampler;
}

TargetPoint sample_climate_target(const ClimateSampler& sampler, const DensityProgram& program,
                                  DensityScratch& scratch, double quart_x,
                                  double quart_y, double quart_z) {
  const double x = wrapping_mul32(wrap_to_int32(quart_x), 4);
  const double y = wrapping_mul32(wrap_to_int32(quart_y), 4);
  const double z = wrapping_mul32(wrap_to_int32(quart_z), 4);
  std::array<double, 6> values{};
  // The block position has integer coordinates, x and z multiples of 4.
  density_compute_each(program, scratch, climate_nodes(sampler), x, y, z, values, sampler.mode);
  TargetPoint target;
  target.temperature = values[0];
  target.humidity = values[1];
  target.continentalness = values[2];
  target.erosion = values[3];
  target.depth = values[4];
  target.weirdness = values[5];
  return target;
}

}  // namespace vrl::wg
