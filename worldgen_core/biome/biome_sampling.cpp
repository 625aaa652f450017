/*
 * Answers which biome a source gives at a quart position by visiting the source variant with one
 * callable that carries the position and the evaluation state. Fixed and checkerboard sources
 * answer without touching the density program; multi-noise evaluates the six climate functions and
 * searches its tree, and the End evaluates erosion alone, and only outside the island.
 */
#include "worldgen_core/biome/biome_sampling.h"

#include "worldgen_core/biome/biome_rules.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/random/java_math.h"

namespace vrl::wg {

namespace {

// Holds references to the caller's sampler, program, scratch and hint, so it must not outlive the
// visit it is built for.
struct Sampling {
  double quart_x, quart_y, quart_z;
  const ClimateSampler& sampler;
  const DensityProgram& program;
  DensityScratch& scratch;
  ClimateSearchHint& hint;
  bool surface;

  std::string_view operator()(const FixedBiomeSource& fixed) const { return fixed.biome; }

  std::string_view operator()(const CheckerboardBiomeSource& board) const {
    return checkerboard_biome(board, wrap_to_int32(quart_x), wrap_to_int32(quart_z));
  }

  std::string_view operator()(const MultiNoiseBiomeSource& multi_noise) const {
    QuantizedTarget target =
        quantize_target(sample_climate_target(sampler, program, scratch, quart_x, quart_y, quart_z));
    // Cleared after quantising, so the other five values stay as they were sampled at the real y.
    if (surface) target[4] = 0;  // depth
    return multi_noise.tree.search(target, hint);
  }

  std::string_view operator()(const EndBiomeSource&) const {
    const auto probe = end_erosion_probe(wrap_to_int32(quart_x), wrap_to_int32(quart_y), wrap_to_int32(quart_z));
    if (!probe) return kTheEnd;
    const double erosion = density_compute(program, scratch, sampler.erosion, probe->x, probe->y, probe->z);
    return end_biome_for_erosion(erosion);
  }
};

}  // namespace

std::string_view sample_biome_source(const BiomeSource& source, double quart_x, double quart_y, double quart_z,
                                     const ClimateSampler& sampler, const DensityProgram& program,
                                     DensityScratch& scratch, ClimateSearchHint& hint, bool surface) {
  return std::visit(Sampling{quart_x, quart_y, quart_z, sampler, program, scratch, hint, surface}, source);
}

}  // namespace vrl::wg
