#include "worldgen_core/biome/climate_sampler.h"

#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/random/java_math.h"

namespace vrl::wg {

Result<ClimateSampler> build_climate_sampler(const DensityCompileContext& context) {
  const auto vegetation = router_slot_from_field_name("vegetation");
  const auto continents = router_slot_from_field_name("continents");
  if (!context.router || !vegetation || !continents) return fail("router field");
  return ClimateSampler{
      context.router_node(RouterSlot::temperature),
      context.router_node(*vegetation),
      context.router_node(*continents),
      context.router_node(RouterSlot::erosion),
      context.router_node(RouterSlot::depth),
      context.router_node(RouterSlot::ridges),
  };
}

TargetPoint sample_climate_target(const ClimateSampler& sampler, const DensityProgram& program,
                                  DensityScratch& scratch, double quart_x,
                                  double quart_y, double quart_z) {
  const double x = wrapping_mul32(wrap_to_int32(quart_x), 4);
  const double y = wrapping_mul32(wrap_to_int32(quart_y), 4);
  const double z = wrapping_mul32(wrap_to_int32(quart_z), 4);
  TargetPoint target;
  target.temperature = density_compute(program, scratch, sampler.temperature, x, y, z);
  target.humidity = density_compute(program, scratch, sampler.vegetation, x, y, z);
  target.continentalness = density_compute(program, scratch, sampler.continents, x, y, z);
  target.erosion = density_compute(program, scratch, sampler.erosion, x, y, z);
  target.depth = density_compute(program, scratch, sampler.depth, x, y, z);
  target.weirdness = density_compute(program, scratch, sampler.ridges, x, y, z);
  return target;
}

}  // namespace vrl::wg
