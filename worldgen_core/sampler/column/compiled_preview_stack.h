#pragma once
// A compiled preview stack: the noise router for the stack's seed, its
// biome source and climate sampler, and the surface and terrain functions,
// with the document's view settings. Once compiled it is only read: threads
// share it, each sampling with a PreviewStackScratch of its own.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "worldgen_core/biome/biome_source.h"
#include "worldgen_core/biome/climate_sampler.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_scratch.h"
#include "worldgen_core/density/density_registry.h"
#include "worldgen_core/sampler/column/column_heights.h"
#include "worldgen_core/sampler/column/compiled_sampler.h"

namespace vrl::wg {

// The keys of a stack document that compilation reads; the JSON members are
// views into the document, which outlives the compilation.
struct PreviewStackCompileInput {
  std::int64_t seed = 0;
  const StackDocument* density_functions = nullptr;  // an object
  const StackDocument* noises = nullptr;             // an object
  const StackDocument* noise_settings = nullptr;     // any value, null when missing
  const StackDocument* biome_source = nullptr;       // any value, null when missing
  std::optional<std::string> surface_function_id;
  std::optional<std::string> estimate_surface_function_id;
  std::optional<std::string> terrain_function_id;
  double y = 0.0;
  bool project_down = true;
  bool surface_biomes = true;
  CaveViewMode cave_view = CaveViewMode::Off;
  std::optional<double> levelMinY;
  std::optional<double> levelMaxY;
  bool mdf_mode = false;
};

// What a compiled stack was compiled from, shared with the stacks derived
// from it by numeric changes (stack_derivation.h): the parsed functions and
// noises, the noise settings and, where the compiler was given them, the
// document's "densityFunctions" and "noises" as JSON, each resource changed
// since listed over them.
struct StackDefinitions {
  std::shared_ptr<const DensityRegistry> registry;
  std::shared_ptr<const NoiseSettings> settings;
  bool mdf_mode = false;
  std::shared_ptr<const StackDocument> density_functions;  // an object, or null when not kept
  std::shared_ptr<const StackDocument> noises;
  std::map<std::string, std::shared_ptr<const StackDocument>, std::less<>> changed_density_functions;
  std::map<std::string, std::shared_ptr<const StackDocument>, std::less<>> changed_noises;
};

struct CompiledPreviewStack {
  DensityCompileContext context;
  std::optional<double> levelMinY;
  std::optional<double> levelMaxY;
  std::shared_ptr<const BiomeSource> biome_source;
  ClimateSampler climate;
  std::optional<DensityNodeId> surface_function;
  // The surface estimate of the Estimate accuracy alone, for a stack without
  // a surface function: its Local and Exact searches do not read it.
  std::optional<DensityNodeId> estimate_surface_function;
  std::optional<DensityNodeId> terrain_function;
  std::string surface_function_id;  // as the document names them
  std::string estimate_surface_function_id;
  std::string terrain_function_id;
  double y = 0.0;
  std::int32_t min_y = 0;
  std::int32_t height = 0;
  bool project_down = true;
  bool surface_biomes = true;
  CaveViewMode cave_view = CaveViewMode::Off;
  std::shared_ptr<const StackDefinitions> definitions;
  // The program before its analysis and where each named function went.
  std::shared_ptr<const DensityCompileRecord> record;
};

// One thread's state for sampling a compiled preview stack.
struct PreviewStackScratch {
  DensityScratch density;
  ClimateSearchHint climate_search;
  // Test seam: when set, counts the final density values the surface
  // searches ask for. Sampling for the map leaves it unset.
  std::uint64_t* surface_probes = nullptr;
  // Where the last column's whole-level search first met a run that may be
  // solid: where the next column's search asks first.
  double search_hint = std::numeric_limits<double>::quiet_NaN();
};

// The compile input of a document; "update.seed (string) is required" when
// it is not an object with a "seed" text.
Result<PreviewStackCompileInput> read_preview_stack_compile_input(const StackDocument& document);

// Error texts of the biome source, registry, settings and compilation pass
// through unchanged. A broken invariant (a router missing after its
// compilation) throws std::logic_error, which the workers and the region
// scan catch.
Result<CompiledPreviewStack> compile_preview_stack(const PreviewStackCompileInput& input);

// Refuses a stack one of whose functions (a router entry, the surface or
// the terrain function) may take more than kMaxEvaluationsPerPoint node
// evaluations at one point, naming the function.
Status check_evaluation_cost(const CompiledPreviewStack& stack);

// Both steps at once, as a worker or a region scan compiles a stored document.
Result<CompiledPreviewStack> read_preview_stack_payload(const StackDocument& document);

// The stack compiled again from its definitions for another seed, with
// `registry` (its own, or one with changed functions and noises). The
// biome source and noise settings are the stack's.
Result<CompiledPreviewStack> recompile_preview_stack(const CompiledPreviewStack& stack, std::int64_t seed,
                                                     std::shared_ptr<const StackDefinitions> definitions);

// The stack with another program of its layout (its own as compiled, with
// other numbers: density_patch.h), analysed here, and other definitions;
// its seed, functions, view and biome source are the stack's.
Result<CompiledPreviewStack> restack_preview_stack(const CompiledPreviewStack& stack, DensityProgram program,
                                                   std::shared_ptr<const StackDefinitions> definitions);

// Sets the view member `key` of a stack (y, project_down, surface_biomes,
// cave_view, levelMinY, levelMaxY) as a document holding `value` there
// reads; false for any other key.
bool set_stack_view_member(CompiledPreviewStack& stack, std::string_view key, const StackDocument& value);

}  // namespace vrl::wg
