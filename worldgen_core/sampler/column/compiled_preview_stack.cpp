/*
 * Turns a stack document into a compiled stack, and derives new stacks from one already compiled.
 * A document is first read into a compile input, which points into it; from that come the biome
 * source, registry and settings, then one density program holding the router and the stack's own
 * functions, and finally the climate sampler and view around it. Recompiling enters this path at
 * the program with a new seed, restacking enters after it with a finished program. Bad input comes
 * back as a failed Result, while a broken internal assumption throws std::logic_error.
 */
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

// Static, so the compile input can keep a pointer to it for as long as it likes when a member is
// absent.
const StackDocument& empty_object() {
  static const StackDocument object = StackDocument::object();
  return object;
}

// A default-constructed document is JSON null. It stands in for absent settings or an absent biome
// source, leaving their parsers to judge the absence.
const StackDocument& json_null() {
  static const StackDocument null_value;
  return null_value;
}

// The result points into the document and is valid only while that document lives unchanged.
const StackDocument* member(const StackDocument& document, const char* key) {
  const auto found = document.find(key);
  return found == document.end() ? nullptr : &*found;
}

// Does not convert: the text "64" counts as no number, just like a missing member.
std::optional<double> number_of(const StackDocument* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// Only a real JSON boolean counts; 0 or the text "false" leaves the default in force.
bool flag_of(const StackDocument* value, bool otherwise) {
  return value != nullptr && value->is_boolean() ? value->get<bool>() : otherwise;
}

std::optional<std::string> text_of(const StackDocument* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// An empty optional equals neither word, so a missing, non-text or unknown mode all end as Off.
CaveViewMode cave_view_of(const StackDocument* value) {
  const auto text = text_of(value);
  if (text == "full") return CaveViewMode::Full;
  if (text == "layered") return CaveViewMode::Layered;
  return CaveViewMode::Off;
}

// A member of the wrong type is treated as absent rather than reported.
const StackDocument* object_or_empty(const StackDocument* value) {
  return value != nullptr && value->is_object() ? value : &empty_object();
}

}  // namespace

Result<PreviewStackCompileInput> read_preview_stack_compile_input(const StackDocument& document) {
  // A document that is not an object is caught here and ends in the same error as a missing seed,
  // so the lookups below can rely on an object.
  const StackDocument* seed = document.is_object() ? member(document, "seed") : nullptr;
  if (seed == nullptr || !seed->is_string()) return fail("update.seed (string) is required");
  PreviewStackCompileInput input;
  input.seed = preview_seed_from_text(seed->get_ref<const std::string&>());
  input.density_functions = object_or_empty(member(document, "densityFunctions"));
  input.noises = object_or_empty(member(document, "noises"));
  const StackDocument* settings = member(document, "noiseGeneratorSettingsJson");
  // Unlike the two maps above, a value of the wrong type is passed on, so that parsing can report
  // it.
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

namespace {

// The view members of a stack, as its document gives them.
struct StackView {
  std::optional<std::string> surface_function_id;
  std::optional<std::string> estimate_surface_function_id;
  std::optional<std::string> terrain_function_id;
  std::optional<double> levelMinY;
  std::optional<double> levelMaxY;
  double y = 0.0;
  bool project_down = true;
  bool surface_biomes = true;
  CaveViewMode cave_view = CaveViewMode::Off;
};

// Undoes the value_or("") in stack_around: a compiled stack stores an absent function id as an
// empty string, and a recompile needs it to be absent again.
std::optional<std::string> id_or_none(const std::string& id) {
  return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

// Reads the stack's current members, so changes made through set_stack_view_member carry over into
// a recompiled or restacked stack.
StackView view_of(const CompiledPreviewStack& stack) {
  // Initialised by position: the order must follow StackView's fields. Swapping two of the same
  // type, such as the level limits, would still compile.
  return {id_or_none(stack.surface_function_id),
          id_or_none(stack.estimate_surface_function_id),
          id_or_none(stack.terrain_function_id),
          stack.levelMinY,
          stack.levelMaxY,
          stack.y,
          stack.project_down,
          stack.surface_biomes,
          stack.cave_view};
}

// The nodes of the stack's own functions in its program.
struct StackFunctions {
  std::optional<DensityNodeId> surface, estimate_surface, terrain;
};

// The stack around a program compiled and analysed: its climate sampler
// built from it, the functions at their nodes, the view and the definitions.
Result<CompiledPreviewStack> stack_around(DensityCompileContext context, const StackFunctions& functions,
                                          const StackView& view, std::shared_ptr<const StackDefinitions> definitions,
                                          std::shared_ptr<const BiomeSource> biome_source,
                                          std::shared_ptr<const DensityCompileRecord> record) {
  // Has to come before the context is moved into the stack below.
  auto climate = build_climate_sampler(context);
  // The program has already compiled at this point, so a failure here is treated as a programming
  // error and not as bad input.
  if (!climate) throw std::logic_error(climate.error());
  // The initialisers run in the order written: min_y and height are read through definitions
  // before that pointer is moved into the stack further down.
  CompiledPreviewStack stack{
      .context = std::move(context),
      .levelMinY = view.levelMinY,
      .levelMaxY = view.levelMaxY,
      .biome_source = std::move(biome_source),
      .climate = *climate,
      .surface_function = functions.surface,
      .estimate_surface_function = functions.estimate_surface,
      .terrain_function = functions.terrain,
      .surface_function_id = view.surface_function_id.value_or(""),
      .estimate_surface_function_id = view.estimate_surface_function_id.value_or(""),
      .terrain_function_id = view.terrain_function_id.value_or(""),
      .y = view.y,
      .min_y = definitions->settings->min_y,
      .height = definitions->settings->height,
      .project_down = view.project_down,
      .surface_biomes = view.surface_biomes,
      .cave_view = view.cave_view,
      .definitions = std::move(definitions),
      .record = std::move(record),
  };
  return stack;
}

// The router, then the surface, estimate and terrain functions, each a pass
// of its own; the program is analysed once, after the record of it as
// compiled was taken.
Result<CompiledPreviewStack> compile_definitions(std::shared_ptr<const StackDefinitions> definitions,
                                                 std::shared_ptr<const BiomeSource> biome_source, std::int64_t seed,
                                                 const StackView& view) {
  const DensityRegistry& registry = *definitions->registry;
  auto record = std::make_shared<DensityCompileRecord>();
  // Pass 0 is the router, passes 1 to 3 the surface, estimate and terrain functions. Sizing the
  // list up front keeps the references handed to each pass valid.
  record->passes.resize(4);
  auto context = compile_noise_router_unanalysed(*definitions->settings, seed, registry, record->passes[0]);
  if (!context) return fail(context.error());
  if (!context->router) throw std::logic_error("router mapped");
  StackFunctions functions;
  // Pairs each id with the slot that receives its node. The position in this list decides the pass
  // number, so reordering it would change what the record's entries mean.
  const std::pair<const std::optional<std::string>*, std::optional<DensityNodeId>*> passes[] = {
      {&view.surface_function_id, &functions.surface},
      {&view.estimate_surface_function_id, &functions.estimate_surface},
      {&view.terrain_function_id, &functions.terrain}};
  for (std::size_t i = 0; i < std::size(passes); ++i) {
    // Compiles into the router's context, so all functions end up in one program and their node
    // ids refer to the same node list.
    auto node = compile_stack_density_function_unanalysed(*passes[i].first, *context, registry, record->passes[i + 1]);
    if (!node) return fail(node.error());
    *passes[i].second = *node;
  }
  // Copied before the next line works on the program in place; taken later, the record would no
  // longer show it as compiled.
  record->raw = context->program;
  prepare_density_program(context->program);
  return stack_around(std::move(*context), functions, view, std::move(definitions), std::move(biome_source),
                      std::move(record));
}

}  // namespace

// Stops at the first failure, in the order biome source, registry, settings. The registry and the
// settings must be read with the same mdf_mode, which is also kept in the definitions.
Result<CompiledPreviewStack> compile_preview_stack(const PreviewStackCompileInput& input) {
  auto biome_source = build_biome_source(*input.biome_source);
  if (!biome_source) return fail(biome_source.error());
  auto registry = load_density_registry(*input.density_functions, *input.noises, input.mdf_mode);
  if (!registry) return fail(registry.error());
  auto settings = parse_noise_settings(*input.noise_settings, input.mdf_mode);
  if (!settings) return fail(settings.error());
  // Filled in while still mutable; from the call below on it is shared as const.
  auto definitions = std::make_shared<StackDefinitions>();
  definitions->registry = std::make_shared<const DensityRegistry>(std::move(*registry));
  definitions->settings = std::make_shared<const NoiseSettings>(std::move(*settings));
  definitions->mdf_mode = input.mdf_mode;
  // By position again, in the order of StackView's fields.
  const StackView view{input.surface_function_id,
                       input.estimate_surface_function_id,
                       input.terrain_function_id,
                       input.levelMinY,
                       input.levelMaxY,
                       input.y,
                       input.project_down,
                       input.surface_biomes,
                       input.cave_view};
  return compile_definitions(std::move(definitions), std::make_shared<const BiomeSource>(std::move(*biome_source)),
                             input.seed, view);
}

// Compiles everything anew from the given definitions, since the seed enters the router's
// compilation. The biome source is shared with the old stack, and the view and function ids are
// taken from it.
Result<CompiledPreviewStack> recompile_preview_stack(const CompiledPreviewStack& stack, std::int64_t seed,
                                                     std::shared_ptr<const StackDefinitions> definitions) {
  return compile_definitions(std::move(definitions), stack.biome_source, seed, view_of(stack));
}

// Wraps a program that is already built, keeping the seed, factory, noise memo and router of the
// old stack. The router and the three functions keep their node ids, so the new program must hold
// the matching nodes at those same ids.
Result<CompiledPreviewStack> restack_preview_stack(const CompiledPreviewStack& stack, DensityProgram program,
                                                   std::shared_ptr<const StackDefinitions> definitions) {
  auto record = std::make_shared<DensityCompileRecord>();
  // The unprepared program is copied here, before it is moved into the context and prepared. The
  // passes are carried over, as nothing is compiled again.
  record->raw = program;
  record->passes = stack.record->passes;
  DensityCompileContext context{
      .kind = stack.context.kind,
      .factory = stack.context.factory,
      .world_seed = stack.context.world_seed,
      .cell_width = stack.context.cell_width,
      .cell_height = stack.context.cell_height,
      .noise_memo = stack.context.noise_memo,
      .router = stack.context.router,
      .program = std::move(program),
  };
  prepare_density_program(context.program);
  const StackFunctions functions{stack.surface_function, stack.estimate_surface_function, stack.terrain_function};
  return stack_around(std::move(context), functions, view_of(stack), std::move(definitions), stack.biome_source,
                      std::move(record));
}

// Changes only how the stack is viewed, never its program, so no recompile is needed. Keys and
// fallbacks mirror read_preview_stack_compile_input and must stay in step with it. An unknown key
// returns false and leaves the stack as it was; a known key with a value of the wrong type still
// returns true and resets the member, so the text "64" for y gives 0.
bool set_stack_view_member(CompiledPreviewStack& stack, std::string_view key, const StackDocument& value) {
  if (key == "y") {
    stack.y = number_of(&value).value_or(0.0);
  } else if (key == "project_down") {
    stack.project_down = flag_of(&value, true);
  } else if (key == "surface_biomes") {
    stack.surface_biomes = flag_of(&value, true);
  } else if (key == "cave_view") {
    stack.cave_view = cave_view_of(&value);
  } else if (key == "levelMinY") {
    // Null or any other non-number clears the limit.
    stack.levelMinY = number_of(&value);
  } else if (key == "levelMaxY") {
    stack.levelMaxY = number_of(&value);
  } else {
    return false;
  }
  return true;
}

// Checks the router slots first, then whichever of the three functions exist, and reports the
// first one over the limit by name.
Status check_evaluation_cost(const CompiledPreviewStack& stack) {
  const auto check = [&](std::string_view name, DensityNodeId root) -> Status {
    const double cost = density_evaluation_cost(stack.context.program, root);
    // Written so that a NaN cost also fails the test; it is then reported as unbounded, as
    // infinity is.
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
  // Each slot is measured from its own root, so the limit applies per function and not to their
  // sum.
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

// The input's pointers into the document stay valid because it is compiled before this returns.
// Evaluation cost is not checked here; a caller that needs the limit runs check_evaluation_cost on
// the result.
Result<CompiledPreviewStack> read_preview_stack_payload(const StackDocument& document) {
  auto input = read_preview_stack_compile_input(document);
  if (!input) return fail(input.error());
  return compile_preview_stack(*input);
}

}  // namespace vrl::wg
