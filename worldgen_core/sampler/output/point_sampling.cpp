#include "worldgen_core/sampler/output/point_sampling.h"

#include <exception>
#include <utility>

#include "worldgen_core/biome/biome_sampling.h"
#include "worldgen_core/biome/climate_sampler.h"
#include "worldgen_core/sampler/column/compiled_preview_stack.h"

namespace vrl::wg {
namespace {

// Hands the compiled stack of `revision` and the quart position to
// `sample`: the revision's shared compilation, or, for a sampler that is not
// a preview stack's, a compilation of the stored document for this call.
// The stack map is not held while compiling, so workers and other callers
// go on.
template <typename Sample>
auto sample_stored_stack(const SamplerService& service, std::string_view revision, double x, double y, double z,
                         Sample sample)
    -> Outcome<decltype(sample(std::declval<const CompiledPreviewStack&>(), x, y, z))> {
  auto installed = find_installed_stack(service, revision);
  if (!installed) return fail(installed.error());
  if (!*installed) return fail(unknown_revision(revision));
  // A broken invariant in compilation throws; on the caller's own thread it
  // must end this call, not the program.
  try {
    auto compiled = (*installed)->compilation->get(service.state().compiler);
    if (!compiled) return fail(compiled.error());
    if (const CompiledPreviewStack* shared = (*compiled)->preview_stack()) {
      return sample(*shared, x * 0.25, y * 0.25, z * 0.25);
    }
    auto document = (*installed)->compilation->document();
    if (!document) return fail(document.error());
    auto stack = read_preview_stack_payload(**document);
    if (!stack) return fail(stack.error());
    return sample(*stack, x * 0.25, y * 0.25, z * 0.25);
  } catch (const std::exception& failure) {
    return fail(std::string(failure.what()));
  }
}

}  // namespace

Outcome<TargetPoint> sample_point_climate(const SamplerService& service, std::string_view revision, double x, double y,
                                          double z, bool surface) {
  return sample_stored_stack(
      service, revision, x, y, z, [surface](const CompiledPreviewStack& stack, double qx, double qy, double qz) {
        PreviewStackScratch scratch;
        TargetPoint point = sample_climate_target(stack.climate, stack.context.program, scratch.density, qx, qy, qz);
        if (surface) point.depth = 0.0;
        return point;
      });
}

Outcome<std::string> sample_point_biome(const SamplerService& service, std::string_view revision, double x, double y,
                                        double z, bool surface) {
  return sample_stored_stack(
      service, revision, x, y, z, [surface](const CompiledPreviewStack& stack, double qx, double qy, double qz) {
        PreviewStackScratch scratch;
        return std::string(sample_biome_source(*stack.biome_source, qx, qy, qz, stack.climate, stack.context.program,
                                               scratch.density, scratch.climate_search, surface));
      });
}

}  // namespace vrl::wg
