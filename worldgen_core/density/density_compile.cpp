#include "worldgen_core/density/density_compile.h"

#include <cmath>
#include <limits>

#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/density_math.h"
#include "worldgen_core/density/named_random_source.h"
#include "worldgen_core/density/resource_id.h"
#include "worldgen_core/density/spline_build.h"

namespace vrl::wg {

namespace {

using namespace density;
using density_math::java_max;
using density_math::java_min;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The context's shared noise for the argument's id.
Result<std::uint32_t> instantiate_noise(DensityCompileContext& context, const NoiseSpec& noise,
                                        const DensityRegistry& registry);

// Products of the "mul" bounds: zero or undefined counts as +0.
double bound_product(double a, double b) {
  const double p = a * b;
  return (p == 0.0 || std::isnan(p)) ? 0.0 : p;
}

void set_unary_bounds(CompiledNode& node, double lo, double hi) {
  const auto op = static_cast<UnaryOp>(node.op);
  const auto f = [op](double v) { return density_math::apply_unary(op, v); };
  switch (op) {
    case UnaryOp::abs:
    case UnaryOp::square:
      node.lower = java_max(0.0, lo);
      node.upper = java_max(f(lo), f(hi));
      return;
    case UnaryOp::invert:
      // The game tests the argument's sign span, not its reciprocals.
      if (lo < 0.0 && hi > 0.0) {
        node.lower = -kInfinity;
        node.upper = kInfinity;
      } else {
        node.lower = 1.0 / hi;
        node.upper = 1.0 / lo;
      }
      return;
    case UnaryOp::cube:
    case UnaryOp::half_negative:
    case UnaryOp::quarter_negative:
    case UnaryOp::squeeze:
      node.lower = f(lo);
      node.upper = f(hi);
      return;
  }
}

void set_two_operand_bounds(CompiledNode& node, double lo1, double hi1, double lo2, double hi2) {
  switch (static_cast<TwoOperandOp>(node.op)) {
    case TwoOperandOp::add:
      node.lower = lo1 + lo2;
      node.upper = hi1 + hi2;
      return;
    case TwoOperandOp::min:
      node.lower = java_min(lo1, lo2);
      node.upper = java_min(hi1, hi2);
      return;
    case TwoOperandOp::max:
      node.lower = java_max(lo1, lo2);
      node.upper = java_max(hi1, hi2);
      return;
    case TwoOperandOp::mul:
      if (lo1 > 0.0 && lo2 > 0.0) {
        node.lower = bound_product(lo1, lo2);
        node.upper = bound_product(hi1, hi2);
      } else if (hi1 < 0.0 && hi2 < 0.0) {
        node.lower = bound_product(hi1, hi2);
        node.upper = bound_product(lo1, lo2);
      } else {
        node.lower = java_min(bound_product(lo1, hi2), bound_product(hi1, lo2));
        node.upper = java_max(bound_product(lo1, lo2), bound_product(hi1, hi2));
      }
      return;
  }
}

void set_math_unary_bounds(CompiledNode& node, double lo, double hi) {
  switch (static_cast<MathUnaryOp>(node.op)) {
    case MathUnaryOp::negate:
    case MathUnaryOp::reciprocal:
      node.lower = -4096.0;
      node.upper = 4096.0;
      return;
    case MathUnaryOp::sqrt:
      node.lower = 0.0;
      node.upper = 4096.0;
      return;
    case MathUnaryOp::signum:
      node.lower = -1.0;
      node.upper = 1.0;
      return;
    case MathUnaryOp::ceil:
    case MathUnaryOp::floor:
    case MathUnaryOp::round:
      node.lower = std::isfinite(lo) ? lo : -4096.0;
      node.upper = std::isfinite(hi) ? hi : 4096.0;
      return;
  }
}

class GraphCompiler {
 public:
  GraphCompiler(ReferenceMemo& memo, DensityCompileContext& context, const DensityRegistry& registry)
      : memo_(memo), context_(context), registry_(registry), program_(context.program) {}

  // Nesting is bounded so that compilation and evaluation, which recurse
  // along it, stay within the thread's stack.
  Result<DensityNodeId> compile(const DensityFunction& function) {
    if (depth_ >= kMaxDensityNesting) {
      return fail("density function nesting deeper than " + std::to_string(kMaxDensityNesting) + " levels");
    }
    ++depth_;
    auto compiled = compile_kind(function);
    --depth_;
    return compiled;
  }

 private:
  Result<DensityNodeId> compile_kind(const DensityFunction& function) {
    // The arguments first, in argument order, as children 0..3.
    std::array<DensityNodeId, 4> child{};
    std::size_t child_count = 0;
    for (const DensityRef* argument : fixed_arguments(function)) {
      if (argument == nullptr) break;
      auto compiled = compile(**argument);
      if (!compiled) return compiled;
      child[child_count++] = *compiled;
    }
    CompiledNode node = make(function.kind());
    node.child = child;
    const auto bounds_of = [&](std::size_t k) -> const CompiledNode& { return program_.nodes[child[k]]; };
    switch (function.kind()) {
      case DensityKind::constant: {
        const auto& c = function.as<Constant>();
        node.value[0] = c.value;
        node.lower = c.lower;
        node.upper = c.upper;
        return add(node);
      }
      case DensityKind::reference: return compile_reference(function.as<Reference>().id);
      case DensityKind::old_blended_noise: return compile_blended(function.as<OldBlendedNoise>());
      case DensityKind::flat_cache: return add_cache(node, program_.flat_cache_count);
      case DensityKind::cache_2d: return add_cache(node, program_.cache_2d_count);
      case DensityKind::cache_once: return add_cache(node, program_.cache_once_count);
      case DensityKind::cache_all_in_cell:
        copy_bounds(node, child[0]);
        return add(node);
      case DensityKind::blend_density:
        node.lower = -kInfinity;
        node.upper = kInfinity;
        return add(node);
      case DensityKind::interpolated:
        node.value[0] = context_.cell_width;
        node.value[1] = context_.cell_height;
        return add_cache(node, program_.interpolated_count);
      case DensityKind::noise: {
        const auto& n = function.as<Noise>();
        auto noise = instantiate_noise(context_, *n.noise, registry_);
        if (!noise) return fail(std::move(noise.error()));
        node.value[0] = n.xz_scale;
        node.value[1] = n.y_scale;
        set_noise(node, *noise, 1.0);
        return add(node);
      }
      case DensityKind::shifted_noise: {
        const auto& n = function.as<ShiftedNoise>();
        auto noise = instantiate_noise(context_, *n.noise, registry_);
        if (!noise) return fail(std::move(noise.error()));
        node.value[0] = n.xz_scale;
        node.value[1] = n.y_scale;
        set_noise(node, *noise, 1.0);
        return add(node);
      }
      case DensityKind::shift_noise: {
        const auto& n = function.as<ShiftNoise>();
        auto noise = instantiate_noise(context_, *n.noise, registry_);
        if (!noise) return fail(std::move(noise.error()));
        node.op = static_cast<std::uint8_t>(n.mode);
        set_noise(node, *noise, 4.0);
        return add(node);
      }
      case DensityKind::end_islands:
        node.slot = static_cast<std::uint32_t>(program_.simplex_noises.size());
        program_.simplex_noises.push_back(create_end_islands_noise(context_.world_seed));
        node.lower = -0.84375;
        node.upper = 0.5625;
        return add(node);
      case DensityKind::find_top_surface: {
        const auto& f = function.as<FindTopSurface>();
        node.value[0] = f.lower_bound;
        node.value[1] = f.cell_height;
        node.lower = f.lower_bound;
        node.upper = java_max(f.lower_bound, bounds_of(1).upper);
        return add(node);
      }
      case DensityKind::weird_scaled_sampler: {
        const auto& w = function.as<WeirdScaledSampler>();
        auto noise = instantiate_noise(context_, *w.noise, registry_);
        if (!noise) return fail(std::move(noise.error()));
        node.op = static_cast<std::uint8_t>(w.mapper);
        node.slot = *noise;
        // The game bounds it by the largest rarity times the noise's maximum.
        node.lower = 0.0;
        node.upper = density_math::max_rarity(w.mapper) * program_.normal_noises[*noise]->maximum_value;
        return add(node);
      }
      case DensityKind::range_choice: {
        const auto& r = function.as<RangeChoice>();
        node.value[0] = r.min_inclusive;
        node.value[1] = r.max_exclusive;
        node.lower = java_min(bounds_of(1).lower, bounds_of(2).lower);
        node.upper = java_max(bounds_of(1).upper, bounds_of(2).upper);
        return add(node);
      }
      case DensityKind::clamp: {
        const auto& c = function.as<Clamp>();
        node.value[0] = c.min;
        node.value[1] = c.max;
        node.lower = c.min;
        node.upper = c.max;
        return add(node);
      }
      case DensityKind::unary:
        node.op = static_cast<std::uint8_t>(function.as<Unary>().op);
        set_unary_bounds(node, bounds_of(0).lower, bounds_of(0).upper);
        return add(node);
      case DensityKind::two_operand:
        node.op = static_cast<std::uint8_t>(function.as<TwoOperand>().op);
        set_two_operand_bounds(node, bounds_of(0).lower, bounds_of(0).upper, bounds_of(1).lower, bounds_of(1).upper);
        return add(node);
      case DensityKind::spline: return compile_spline(*function.as<Spline>().spline);
      case DensityKind::y_clamped_gradient: {
        const auto& g = function.as<YClampedGradient>();
        node.value = {g.from_y, g.to_y, g.from_value, g.to_value};
        node.lower = java_min(g.from_value, g.to_value);
        node.upper = java_max(g.from_value, g.to_value);
        return add(node);
      }
      case DensityKind::coordinate:
        node.op = static_cast<std::uint8_t>(function.as<Coordinate>().axis);
        node.lower = -30000000.0;
        node.upper = 30000000.0;
        return add(node);
      case DensityKind::axis_clamped_gradient: {
        const auto& g = function.as<AxisClampedGradient>();
        node.op = static_cast<std::uint8_t>(g.axis);
        node.value = {g.from, g.to, g.from_value, g.to_value};
        node.lower = java_min(g.from_value, g.to_value);
        node.upper = java_max(g.from_value, g.to_value);
        return add(node);
      }
      case DensityKind::math_unary:
        node.op = static_cast<std::uint8_t>(function.as<MathUnary>().op);
        set_math_unary_bounds(node, bounds_of(0).lower, bounds_of(0).upper);
        return add(node);
      case DensityKind::math_two_operand:
        node.op = static_cast<std::uint8_t>(function.as<MathTwoOperand>().op);
        node.lower = -4096.0;
        node.upper = 4096.0;
        return add(node);
      case DensityKind::distance: {
        const auto& d = function.as<Distance>();
        node.op = static_cast<std::uint8_t>(d.metric);
        if (auto status = compile_lists(node, d.first, d.second); !status) return fail(std::move(status.error()));
        set_distance_bounds(node);
        return add(node);
      }
      case DensityKind::dot_product: {
        const auto& d = function.as<DotProduct>();
        if (auto status = compile_lists(node, d.first, d.second); !status) return fail(std::move(status.error()));
        node.lower = -4096.0;
        node.upper = 4096.0;
        return add(node);
      }
      case DensityKind::or_else:
        node.lower = java_min(bounds_of(0).lower, bounds_of(1).lower);
        node.upper = java_max(bounds_of(0).upper, bounds_of(1).upper);
        return add(node);
      case DensityKind::shifted_input:
        copy_bounds(node, child[0]);
        return add(node);
      case DensityKind::unsupported: return add(node);
    }
    return fail("unknown density function kind");
  }

  static CompiledNode make(DensityKind kind) {
    CompiledNode node;
    node.kind = kind;
    return node;
  }

  DensityNodeId add(const CompiledNode& node) {
    program_.nodes.push_back(node);
    return static_cast<DensityNodeId>(program_.nodes.size() - 1);
  }

  void copy_bounds(CompiledNode& node, DensityNodeId from) {
    node.lower = program_.nodes[from].lower;
    node.upper = program_.nodes[from].upper;
  }

  void set_noise(CompiledNode& node, std::uint32_t noise, double scale) {
    node.slot = noise;
    node.upper = scale * program_.normal_noises[noise]->maximum_value;
    node.lower = -node.upper;
  }

  Result<DensityNodeId> compile_reference(const std::string& id) {
    if (auto hit = memo_.find(id); hit != memo_.end()) {
      if (!hit->second) return fail("density function '" + id + "' refers to itself through its arguments");
      return *hit->second;
    }
    auto target = lookup_density_function(registry_, id);
    if (!target) throw MissingDensityFunction(target.error());
    memo_.emplace(id, std::nullopt);  // in progress
    auto compiled = compile(**target);
    if (!compiled) {
      memo_.erase(id);
      return compiled;
    }
    memo_[id] = *compiled;
    return compiled;
  }

  // A marker with a cache cell of its own: the argument's bounds and the
  // next slot of its kind.
  DensityNodeId add_cache(CompiledNode& node, std::uint32_t& slot_count) {
    copy_bounds(node, node.child[0]);
    node.slot = slot_count++;
    return add(node);
  }

  Result<DensityNodeId> compile_blended(const OldBlendedNoise& b) {
    RandomGenerator random = context_.kind == RandomSourceKind::legacy
                                 ? RandomGenerator(legacy_random_from_seed(context_.world_seed))
                                 : named_random_source(context_.factory, "minecraft:terrain");
    CompiledNode node = make(DensityKind::old_blended_noise);
    node.slot = static_cast<std::uint32_t>(program_.blended_noises.size());
    program_.blended_noises.push_back(std::make_unique<BlendedNoise>(create_blended_noise(
        random, b.xz_scale, b.y_scale, b.xz_factor, b.y_factor, b.smear_scale_multiplier)));
    node.upper = blended_noise_maximum_value(*program_.blended_noises.back());
    node.lower = -node.upper;
    return add(node);
  }

  Result<DensityNodeId> compile_spline(const CubicSpline& spline) {
    auto built = spline_build(spline, [this](const DensityFunction& coordinate) { return compile(coordinate); },
                              program_);
    if (!built) return fail(std::move(built.error()));
    CompiledNode node;
    if (built->spline < 0) {
      // A constant spline: its single-precision value.
      node = make(DensityKind::constant);
      node.value[0] = built->constant;
      node.lower = node.upper = built->constant;
    } else {
      node = make(DensityKind::spline);
      node.slot = static_cast<std::uint32_t>(built->spline);
      node.lower = program_.splines[node.slot].minimum;
      node.upper = program_.splines[node.slot].maximum;
    }
    return add(node);
  }

  Status compile_lists(CompiledNode& node, const std::vector<DensityRef>& first, const std::vector<DensityRef>& second) {
    std::vector<DensityNodeId> compiled_first, compiled_second;
    for (const DensityRef& element : first) {
      auto compiled = compile(*element);
      if (!compiled) return fail(std::move(compiled.error()));
      compiled_first.push_back(*compiled);
    }
    for (const DensityRef& element : second) {
      auto compiled = compile(*element);
      if (!compiled) return fail(std::move(compiled.error()));
      compiled_second.push_back(*compiled);
    }
    DensityList list;
    list.first_begin = static_cast<std::uint32_t>(program_.list_nodes.size());
    list.first_count = static_cast<std::uint32_t>(compiled_first.size());
    program_.list_nodes.insert(program_.list_nodes.end(), compiled_first.begin(), compiled_first.end());
    list.second_begin = static_cast<std::uint32_t>(program_.list_nodes.size());
    list.second_count = static_cast<std::uint32_t>(compiled_second.size());
    program_.list_nodes.insert(program_.list_nodes.end(), compiled_second.begin(), compiled_second.end());
    node.slot = static_cast<std::uint32_t>(program_.lists.size());
    program_.lists.push_back(list);
    return {};
  }

  void set_distance_bounds(CompiledNode& node) {
    const DensityList& list = program_.lists[node.slot];
    double upper_sum = 0.0;
    double lower_sum = 0.0;
    const auto add_bounds = [&](std::uint32_t begin, std::uint32_t count) {
      for (std::uint32_t i = begin; i < begin + count; ++i) {
        const CompiledNode& element = program_.nodes[program_.list_nodes[i]];
        upper_sum += std::isfinite(element.upper) ? element.upper : 4096.0;
        lower_sum += std::isfinite(element.lower) ? element.lower : -4096.0;
      }
    };
    add_bounds(list.first_begin, list.first_count);
    add_bounds(list.second_begin, list.second_count);
    node.lower = 0.0;
    node.upper = java_max(4096.0, java_max(upper_sum, lower_sum));
  }

  int depth_ = 0;
  ReferenceMemo& memo_;
  DensityCompileContext& context_;
  const DensityRegistry& registry_;
  DensityProgram& program_;
};

Result<std::uint32_t> store_noise(DensityProgram& program, Result<NormalNoiseHandle> noise) {
  if (!noise) return fail(std::move(noise.error()));
  program.normal_noises.push_back(std::move(*noise));
  return static_cast<std::uint32_t>(program.normal_noises.size() - 1);
}

Result<std::uint32_t> instantiate_noise(DensityCompileContext& context, const NoiseSpec& noise,
                                        const DensityRegistry& registry) {
  if (!noise.id) return fail("Cannot create noise without key");
  const std::string& id = *noise.id;
  DensityProgram& program = context.program;
  if (context.kind == RandomSourceKind::legacy) {
    // The game's legacy climate noises ignore their registry parameters.
    if (id == "minecraft:temperature" || id == "minecraft:vegetation") {
      const std::int64_t seed = id == "minecraft:temperature"
                                    ? context.world_seed
                                    : static_cast<std::int64_t>(static_cast<std::uint64_t>(context.world_seed) + 1u);
      RandomGenerator random(legacy_random_from_seed(seed));
      return store_noise(program, create_legacy_normal_noise(random, -7, {1.0, 1.0}));
    }
    if (id == "minecraft:offset") {
      RandomGenerator random = named_random_source(context.factory, "offset");
      return store_noise(program, create_normal_noise(random, 0, {0.0}));
    }
  }
  if (auto hit = context.noise_memo.find(id); hit != context.noise_memo.end()) return hit->second;
  auto parameters = registry.noises.find(id);
  if (parameters == registry.noises.end()) return fail("missing noise '" + id + "' in registry");
  RandomGenerator random = named_random_source(context.factory, id);
  auto index = store_noise(program, create_normal_noise(random, parameters->second.first_octave,
                                                        parameters->second.amplitudes));
  if (!index) return index;
  context.noise_memo.emplace(id, *index);
  return index;
}

Result<std::array<DensityNodeId, kRouterSlotCount>> compile_router_fields(const NoiseRouter& router, ReferenceMemo& memo,
                                                                          DensityCompileContext& context,
                                                                          const DensityRegistry& registry) {
  std::array<DensityNodeId, kRouterSlotCount> compiled{};
  for (std::size_t i = 0; i < kRouterSlotCount; ++i) {
    auto node = GraphCompiler(memo, context, registry).compile(*router.entries[i]);
    if (!node) return fail(std::move(node.error()));
    compiled[i] = *node;
  }
  context.program.entry_nodes.insert(context.program.entry_nodes.end(), compiled.begin(), compiled.end());
  prepare_density_program(context.program);
  return compiled;
}

}  // namespace

DensityCompileContext make_density_compile_context(const NoiseSettings& settings, std::int64_t world_seed) {
  DensityCompileContext context{
      .kind = settings.legacy_random_source ? RandomSourceKind::legacy : RandomSourceKind::xoroshiro,
      .factory = derive_positional_factory(world_seed, settings.legacy_random_source),
      .world_seed = world_seed,
      .cell_width = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.size_horizontal) * 4u),
      .cell_height = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.size_vertical) * 4u),
      .noise_memo = {},
      .router = std::nullopt,
      .program = {},
  };
  return context;
}

Result<DensityCompileContext> compile_noise_router(const NoiseSettings& settings, std::int64_t world_seed,
                                                   const DensityRegistry& registry) {
  DensityCompileContext context = make_density_compile_context(settings, world_seed);
  ReferenceMemo memo;
  auto router = compile_router_fields(settings.router, memo, context, registry);
  if (!router) return fail(std::move(router.error()));
  context.router = *router;
  return context;
}

Result<DensityNodeId> compile_density_graph(const DensityFunction& node, ReferenceMemo& memo,
                                            DensityCompileContext& context, const DensityRegistry& registry) {
  auto compiled = GraphCompiler(memo, context, registry).compile(node);
  if (compiled) prepare_density_program(context.program);
  return compiled;
}

Result<std::optional<DensityNodeId>> compile_stack_density_function(std::optional<std::string_view> id,
                                                                    DensityCompileContext& context,
                                                                    const DensityRegistry& registry) {
  if (!id || id->empty() || *id == "<none>") return std::optional<DensityNodeId>();
  const DensityRef reference = make_density(density::Reference{normalize_resource_id(*id)});
  ReferenceMemo memo;
  auto node = compile_density_graph(*reference, memo, context, registry);
  if (!node) return fail(std::move(node.error()));
  return std::optional<DensityNodeId>(*node);
}

}  // namespace vrl::wg
