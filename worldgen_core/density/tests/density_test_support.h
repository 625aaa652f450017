#pragma once
// Test helper: compile a density function written as JSON text against a
// small registry of functions and noises.
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/json_io.h"
#include "worldgen_core/density/density_compile.h"
#include "worldgen_core/density/density_eval.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/density_registry.h"

namespace vrl::wg::testing {

inline json::SortedJson json_of(std::string_view text) {
  auto parsed = json::parse_sorted(text);
  if (!parsed) throw std::runtime_error("bad test JSON: " + parsed.error());
  return std::move(*parsed);
}

// A noise map with one single-octave noise "minecraft:test".
inline constexpr std::string_view kTestNoises = R"({"test": {"firstOctave": -3, "amplitudes": [1.0]}})";

struct CompiledFunction {
  DensityRegistry registry;
  std::unique_ptr<DensityCompileContext> context;
  DensityScratch scratch;
  DensityNodeId node = 0;

  double at(double x, double y, double z) { return density_compute(context->program, scratch, node, x, y, z); }
  const CompiledNode& root() const { return context->program.nodes[node]; }
  double lower() const { return root().lower; }
  double upper() const { return root().upper; }
};

// Compiles `function` (JSON text) with `functions` as the registry's density
// functions; fails the calling test through the exception on any error.
inline CompiledFunction compile_function(std::string_view function, std::string_view functions = "{}",
                                         std::string_view noises = kTestNoises, NoiseSettings settings = {},
                                         std::int64_t seed = 0, bool mdf_mode = false) {
  CompiledFunction compiled;
  auto registry = load_density_registry(json_of(functions), json_of(noises), mdf_mode);
  if (!registry) throw std::runtime_error(registry.error());
  compiled.registry = std::move(*registry);
  auto parsed = parse_density_function(json_of(function), mdf_mode);
  if (!parsed) throw std::runtime_error(parsed.error());
  compiled.context = std::make_unique<DensityCompileContext>(make_density_compile_context(settings, seed));
  ReferenceMemo memo;
  auto node = compile_density_graph(**parsed, memo, *compiled.context, compiled.registry);
  if (!node) throw std::runtime_error(node.error());
  compiled.node = *node;
  return compiled;
}

}  // namespace vrl::wg::testing
