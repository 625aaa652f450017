#pragma once
// Binding parsed density functions to a world seed: references resolved
// through the registry, noises created once per id from the seeded factory,
// splines built, interpolated nodes given the settings' cell size, value
// bounds fixed. The result is flat data in the context's DensityProgram;
// a compiled function is the index of its root node there.
//
// Typical use (one thread):
//   auto context = compile_noise_router(settings, seed, registry);
//   double d = router_value(*context, RouterSlot::final_density, x, y, z);
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.h"
#include "worldgen_core/density/density_program.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/random/positional_random_factory.h"

namespace vrl::wg {

// The deepest nesting of density functions (references followed) that
// compilation accepts.
inline constexpr int kMaxDensityNesting = 1024;

// A reference to an id the registry lacks, met while compiling: a broken
// stack rather than an error text of compilation. It ends the compiling
// job as a failure inside it (a worker answers it as a panic and starts
// over with an empty cache; a region scan ends as a failed task).
class MissingDensityFunction : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RandomSourceKind : std::uint8_t { legacy, xoroshiro };

struct DensityCompileContext {
  RandomSourceKind kind = RandomSourceKind::xoroshiro;
  PositionalRandomFactory factory;
  std::int64_t world_seed = 0;
  std::int32_t cell_width = 4;   // blocks: size_horizontal * 4
  std::int32_t cell_height = 4;  // blocks: size_vertical * 4
  // Noise id -> index into program.normal_noises; kept for the context's life.
  std::unordered_map<std::string, std::uint32_t> noise_memo;
  // The 15 compiled router functions in slot order, once compiled.
  std::optional<std::array<DensityNodeId, kRouterSlotCount>> router;
  DensityProgram program;

  DensityNodeId router_node(RouterSlot slot) const { return (*router)[static_cast<std::size_t>(slot)]; }
};

// Reference id -> compiled node, for one compile pass. An id whose target is
// still being compiled maps to nothing: meeting it again is a cycle.
using ReferenceMemo = std::unordered_map<std::string, std::optional<DensityNodeId>>;

// Where compilation put what: the program as compiled, before its
// analysis, and for each compile pass (the router's, then one per stack
// function) the node each named function became. Numeric changes to named
// functions and noises are carried into a copy of it (density_patch.h).
struct DensityCompileRecord {
  DensityProgram raw;
  std::vector<ReferenceMemo> passes;
};

// A context for the seed and settings (no router compiled yet).
DensityCompileContext make_density_compile_context(const NoiseSettings& settings, std::int64_t world_seed);

Result<DensityCompileContext> compile_noise_router(const NoiseSettings& settings, std::int64_t world_seed,
                                                   const DensityRegistry& registry);
// The same without the analysis, the pass recorded in `memo`: a caller that
// compiles more functions into the context analyses the program once at the
// end (prepare_density_program).
Result<DensityCompileContext> compile_noise_router_unanalysed(const NoiseSettings& settings, std::int64_t world_seed,
                                                              const DensityRegistry& registry, ReferenceMemo& memo);

Result<DensityNodeId> compile_density_graph(const DensityFunction& node, ReferenceMemo& memo,
                                            DensityCompileContext& context, const DensityRegistry& registry);

// Nothing (and no error) when the id is missing, empty or "<none>".
Result<std::optional<DensityNodeId>> compile_stack_density_function(std::optional<std::string_view> id,
                                                                    DensityCompileContext& context,
                                                                    const DensityRegistry& registry);
// The same without the analysis, its pass recorded in `memo`.
Result<std::optional<DensityNodeId>> compile_stack_density_function_unanalysed(std::optional<std::string_view> id,
                                                                               DensityCompileContext& context,
                                                                               const DensityRegistry& registry,
                                                                               ReferenceMemo& memo);

// The fields a parsed node gives its compiled node by itself: its operation,
// its numbers and, for a constant, its bounds. Side tables (noises, cells,
// lists, splines) and children are the compiler's.
void set_compiled_fields(const DensityFunction& function, CompiledNode& node);
// The node's value bounds from its fields, its side tables and its
// operands' bounds, which must be final; a constant keeps its own and a
// spline node reads its spline's (spline_min_max).
void set_compiled_bounds(const DensityProgram& program, CompiledNode& node);

// The old blended noise of the context's seed and random source kind.
std::shared_ptr<const BlendedNoise> create_compiled_blended_noise(const DensityCompileContext& context,
                                                                  const density::OldBlendedNoise& parameters);
// The noise registered under `id`, made from the context's factory.
Result<NormalNoiseHandle> create_registered_noise(const DensityCompileContext& context, const std::string& id,
                                                  const NoiseParameters& parameters);

}  // namespace vrl::wg
