/*
 * Builds the sampler that reads six router functions and evaluates them at a quart position's
 * block coordinates. Building decides once how they may be evaluated: if a single-point reading
 * matches the chunk's for all six, some may also be read as direct noises; otherwise all go
 * through the noise-chunk mode. Sampling follows that decision and copies the six results into a
 * target point. The order temperature, vegetation, continents, erosion, depth, ridges is shared by
 * the node array, the direct indices and the values, and must change in all of them together.
 */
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

// Six functions, each of which reads at most three shifts.
constexpr std::size_t kMostKnownValues = 6 * 4;

// The direct noises first, then the rest through the plan, which takes the
// direct values as known (the depth's spline reads the continents, say).
void read_climate_directly(const ClimateSampler& sampler, const DensityProgram& program, DensityScratch& scratch,
                           double x, double y, double z, std::array<double, 6>& values) {
  std::array<KnownDensityValue, kMostKnownValues> known;
  // Trimmed to the count in use, so the plan is not handed the unused tail of the array as known
  // values.
  const std::span<KnownDensityValue> direct = std::span(known).first(sampler.direct.known_count());
  read_direct_noises(program, scratch, sampler.direct, x, y, z, direct);
  const auto nodes = climate_nodes(sampler);
  std::array<DensityNodeId, 6> rest{};
  std::array<std::size_t, 6> rest_at{};
  std::size_t rest_count = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::int32_t index = sampler.direct_index[i];
    if (index >= 0) {
      // The known values hold the shifts first and the noises after them: with two shifts, noise 0
      // is at position 2.
      values[i] = direct[sampler.direct.shifts.size() + static_cast<std::size_t>(index)].value;
    } else {
      rest[rest_count] = nodes[i];
      // Remembers which climate value this packed entry belongs to, for copying the results back
      // below.
      rest_at[rest_count++] = i;
    }
  }
  if (rest_count == 0) return;
  std::array<double, 6> rest_values{};
  density_compute_each_knowing(program, scratch, std::span(rest).first(rest_count), x, y, z, rest_values, direct);
  for (std::size_t i = 0; i < rest_count; ++i) values[rest_at[i]] = rest_values[i];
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
  // One function that fails the test keeps all six in noise-chunk mode, with no direct noises.
  const bool same_as_point = std::ranges::all_of(climate_nodes(sampler), [&](DensityNodeId node) {
    return single_point_matches_chunk_at_quarts(context.program, node);
  });
  if (!same_as_point) return sampler;
  sampler.mode = DensityEvalMode::single_point;
  const auto nodes = climate_nodes(sampler);
  sampler.direct = find_direct_noises(context.program, nodes);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Direct noises are looked up by canonical root, so the router's node must be reduced to the
    // same form before comparing. Functions that share a root share one read.
    const DensityNodeId root = canonical_node(context.program, nodes[i]);
    const auto read = std::ranges::find(sampler.direct.noises, root, &DirectNoise::root);
    if (read != sampler.direct.noises.end()) {
      sampler.direct_index[i] = static_cast<std::int32_t>(read - sampler.direct.noises.begin());
    }
  }
  return sampler;
}

TargetPoint sample_climate_target(const ClimateSampler& sampler, const DensityProgram& program, DensityScratch& scratch,
                                  double quart_x, double quart_y, double quart_z) {
  // Quart 5.9 truncates to 5 and becomes block 20; 2^30 + 5 times 4 wraps past 2^32 and is block
  // 20 as well.
  const double x = wrapping_mul32(wrap_to_int32(quart_x), 4);
  const double y = wrapping_mul32(wrap_to_int32(quart_y), 4);
  const double z = wrapping_mul32(wrap_to_int32(quart_z), 4);
  std::array<double, 6> values{};
  // The block position has integer coordinates, x and z multiples of 4.
  if (sampler.direct.noises.empty()) {
    // Taken in noise-chunk mode, and also in single-point mode when no function could be read as a
    // direct noise.
    density_compute_each(program, scratch, climate_nodes(sampler), x, y, z, values, sampler.mode);
  } else {
    read_climate_directly(sampler, program, scratch, x, y, z, values);
  }
  TargetPoint target;
  // The target point has its own names for some functions: vegetation fills humidity, continents
  // continentalness, and ridges weirdness.
  target.temperature = values[0];
  target.humidity = values[1];
  target.continentalness = values[2];
  target.erosion = values[3];
  target.depth = values[4];
  target.weirdness = values[5];
  return target;
}

}  // namespace vrl::wg
