#include "worldgen_core/sampler/column/compiled_preview_stack.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/json_io.h"
#include "worldgen_core/density/density_cost.h"
#include "worldgen_core/density/noise_settings.h"
#include "worldgen_core/sampler/column/preview_seed.h"

namespace vrl::wg {
namespace {

const StackDocument& empty_object() {
  static const StackDocument object = StackDocument::object();
  return object;
}

const StackDocument& json_null() {
  static const StackDocument null_value;
  return null_value;
}

const StackDocument* member(const StackDocument& document, const char* key) {
  const auto found = document.find(key);
  return found == document.end() ? nullptr : &*found;
}

std::optional<double> number_of(const StackDocument* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

bool flag_of(const StackDocument* value, bool otherwise) {
  return value != nullptr && value->is_boolean() ? value->get<bool>() : otherwise;
}

std::optional<std::string> text_of(const StackDocument* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

CaveViewMode cave_view_of(const StackDocument* value) {
  const auto text = text_of(value);
  if (text == "full") return CaveViewMode::Full;
  if (text == "layered") return CaveViewMode::Layered;
  return CaveViewMode::Off;
}

const StackDocument* object_or_empty(const StackDocument* value) {
  return value != nullptr && value->is_object() ? value : &empty_object();
}

}  // namespace

Result<PreviewStackCompileInput> read_preview_stack_compile_input(const StackDocument& document) {
  const StackDocument* seed = document.is_object() ? member(document, "seed") : nullptr;
  if (seed == nullptr || !seed->is_string()) return fail("update.seed (string) is required");
  PreviewStackCompileInput input;
  input.seed = preview_seed_from_text(seed->get_ref<const std::string&>());
  input.density_functions = object_or_empty(member(document, "densityFunctions"));
  input.noises = object_or_empty(member(document, "noises"));
  const StackDocument* settings = member(document, "noiseGeneratorSettingsJson");
  input.noise_settings = settings != nullptr ? settings : &json_null();
  const StackDocument* biome_source = member(document, "biomeSourceJson");
  input.biome_source = biome_source != nullptr ? biome_source : &json_null();
  input.surface_function_id = text_of(member(document, "surfaceDensityFunctionId"));
  input.estimate_surface_function_id = text_of(member(document, "estimateSurfaceDensityFunctionId"));
  input.terrain_function_id = text_of(member(document, "terrainDensityFunctionId"));
  input.y = number_of(member(document, "y")).value_or(0.0);
  input.project_down = flag_of(member(document, "project_down"), true);
  input.surface_biomes = flag_of(member(document, "surface_biomes"), true);
  input.cave_view = cave_view_of(member(document, "cave_view"));
  input.levelMinY = number_of(member(document, "levelMinY"));
  input.levelMaxY = number_of(member(document, "levelMaxY"));
  input.mdf_mode = flag_of(member(document, "mdfMode"), false);
  return input;
}

Result<CompiledPreviewStack> compile_preview_stack(const PreviewStackCompileInput& input) {
  auto biome_source = build_biome_source(*input.biome_source);
  if (!biome_source) return fail(biome_source.error());
  auto registry = load_density_registry(*input.density_functions, *input.noises, input.mdf_mode);
  if (!registry) return fail(registry.error());
  auto settings = parse_noise_settings(*input.noise_settings, input.mdf_mode);
  if (!settings) return fail(settings.error());
  auto context = compile_noise_router(*settings, input.seed, *registry);
  if (!context) return fail(context.error());
  if (!context->router) throw std::logic_error("router mapped");
  auto climate = build_climate_sampler(*context);
  if (!climate) throw std::logic_error(climate.error());

  auto surface = compile_stack_density_function(input.surface_function_id, *context, *registry);
  if (!surface) return fail(surface.error());
  auto estimate_surface = compile_stack_density_function(input.estimate_surface_function_id, *context, *registry);
  if (!estimate_surface) return fail(estimate_surface.error());
  auto terrain = compile_stack_density_function(input.terrain_function_id, *context, *registry);
  if (!terrain) return fail(terrain.error());

  CompiledPreviewStack stack{
      .context = std::move(*context),
      .levelMinY = input.levelMinY,
      .levelMaxY = input.levelMaxY,
      .biome_source = std::move(*biome_source),
      .climate = *climate,
      .surface_function = *surface,
      .estimate_surface_function = *estimate_surface,
      .terrain_function = *terrain,
      .surface_function_id = input.surface_function_id.value_or(""),
      .estimate_surface_function_id = input.estimate_surface_function_id.value_or(""),
      .terrain_function_id = input.terrain_function_id.value_or(""),
      .y = input.y,
      .min_y = settings->min_y,
      .height = settings->height,
      .project_down = input.project_down,
      .surface_biomes = input.surface_biomes,
      .cave_view = input.cave_view,
  };
  return stack;
}

Status check_evaluation_cost(const CompiledPreviewStack& stack) {
  const auto check = [&](std::string_view name, DensityNodeId root) -> Status {
    const double cost = density_evaluation_cost(stack.context.program, root);
    if (cost <= kMaxEvaluationsPerPoint) return {};
    const auto whole = [](double v) {
      char text[64];
      std::snprintf(text, sizeof text, "%.0f", v);
      return std::string(text);
    };
    const std::string amount = std::isfinite(cost) ? whole(cost) : std::string("unboundedly many");
    return fail("density function '" + std::string(name) + "' may take " + amount +
                " evaluations per point, more than the limit of " + whole(kMaxEvaluationsPerPoint));
  };
  for (std::size_t i = 0; i < kRouterSlotCount; ++i) {
    const auto slot = static_cast<RouterSlot>(i);
    if (auto checked = check(router_slot_key(slot), stack.context.router_node(slot)); !checked) return checked;
  }
  if (stack.surface_function) {
    if (auto checked = check(stack.surface_function_id, *stack.surface_function); !checked) return checked;
  }
  if (stack.estimate_surface_function) {
    if (auto checked = check(stack.estimate_surface_function_id, *stack.estimate_surface_function); !checked) {
      return checked;
    }
  }
  if (stack.terrain_function) {
    if (auto checked = check(stack.terrain_function_id, *stack.terrain_function); !checked) return checked;
  }
  return {};
}

Result<CompiledPreviewStack> read_preview_stack_payload(const StackDocument& document) {
  auto input = read_preview_stack_compile_input(document);
  if (!input) return fail(input.error());
  return compile_preview_stack(*input);
}

}  // namespace vrl::wg
