#pragma once
// The parsed density function: one node kind per worldgen density function
// type (plus the kinds of the "moredfs:" mod). Parsed nodes never change;
// everything a seed or an evaluation needs lives in the compiled program
// (density_program.h), so a parsed tree can be compiled any number of times.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "worldgen_core/density/density_kinds.h"
#include "worldgen_core/density/noise_parameters.h"

namespace vrl::wg {

struct DensityFunction;
struct CubicSpline;
using DensityRef = std::shared_ptr<const DensityFunction>;
using SplineRef = std::shared_ptr<const CubicSpline>;

enum class UnaryOp : std::uint8_t { abs, square, cube, half_negative, invert, quarter_negative, squeeze };
enum class TwoOperandOp : std::uint8_t { add, mul, min, max };
enum class ShiftMode : std::uint8_t { shift_a, shift_b, shift };
enum class RarityMapper : std::uint8_t { type_1, type_2 };
enum class Axis : std::uint8_t { x, y, z };
enum class MathUnaryOp : std::uint8_t { negate, sqrt, ceil, floor, round, signum, reciprocal };
enum class MathTwoOperandOp : std::uint8_t { div, floor_div, mod, floor_mod, ieee_rem, rem, subtract };
enum class DistanceMetric : std::uint8_t { euclidean, chebyshev, manhattan };

// The noise argument of the noise kinds: a registry id, or inline parameters
// (which compilation refuses, since a noise is created from its id).
struct NoiseSpec {
  std::optional<std::string> id;
  std::optional<NoiseParameters> inline_parameters;
};
using NoiseSpecRef = std::shared_ptr<const NoiseSpec>;

namespace density {

struct Constant {
  double value = 0.0;
  double lower = 0.0;
  double upper = 0.0;
};
struct Reference {
  std::string id;  // normalised
};
struct OldBlendedNoise {
  double xz_scale = 1.0, y_scale = 1.0, xz_factor = 80.0, y_factor = 160.0, smear_scale_multiplier = 8.0;
};
// The one-argument markers share a shape; the tag keeps them distinct kinds.
template <DensityKind K>
struct Wrapper {
  DensityRef argument;
};
using FlatCache = Wrapper<DensityKind::flat_cache>;
using CacheAllInCell = Wrapper<DensityKind::cache_all_in_cell>;
using Cache2d = Wrapper<DensityKind::cache_2d>;
using CacheOnce = Wrapper<DensityKind::cache_once>;
using BlendDensity = Wrapper<DensityKind::blend_density>;
struct Interpolated {
  std::int32_t cell_width = 4;
  std::int32_t cell_height = 4;
  DensityRef argument;
};
struct Noise {
  double xz_scale = 1.0, y_scale = 1.0;
  NoiseSpecRef noise;
};
struct ShiftedNoise {
  DensityRef shift_x, shift_y, shift_z;
  double xz_scale = 1.0, y_scale = 1.0;
  NoiseSpecRef noise;
};
struct ShiftNoise {
  ShiftMode mode = ShiftMode::shift;
  NoiseSpecRef noise;
};
struct EndIslands {};
struct FindTopSurface {
  DensityRef density, upper_bound;
  double lower_bound = 0.0, cell_height = 1.0;
};
struct WeirdScaledSampler {
  RarityMapper mapper = RarityMapper::type_1;
  DensityRef input;
  NoiseSpecRef noise;
};
struct RangeChoice {
  DensityRef input;
  double min_inclusive = 0.0, max_exclusive = 1.0;
  DensityRef when_in_range, when_out_of_range;
};
struct Clamp {
  DensityRef input;
  double min = 0.0, max = 1.0;
};
struct Unary {
  UnaryOp op = UnaryOp::abs;
  DensityRef argument;
};
struct TwoOperand {
  TwoOperandOp op = TwoOperandOp::add;
  DensityRef argument1, argument2;
};
struct Spline {
  SplineRef spline;
};
struct YClampedGradient {
  double from_y = -4064.0, to_y = 4062.0, from_value = -4064.0, to_value = 4062.0;
};
struct Coordinate {
  Axis axis = Axis::x;
};
struct AxisClampedGradient {
  Axis axis = Axis::x;
  double from = -30000000.0, to = 30000000.0, from_value = 0.0, to_value = 1.0;
};
struct MathUnary {
  MathUnaryOp op = MathUnaryOp::negate;
  DensityRef argument;
};
struct MathTwoOperand {
  MathTwoOperandOp op = MathTwoOperandOp::div;
  DensityRef left, right;
};
struct Distance {
  DistanceMetric metric = DistanceMetric::euclidean;
  std::vector<DensityRef> first, second;
};
struct DotProduct {
  std::vector<DensityRef> first, second;
};
struct OrElse {
  DensityRef argument, fallback;
};
struct ShiftedInput {
  DensityRef argument, shift_x, shift_y, shift_z;
};
struct Unsupported {};

// The variant of the types after the first: each row of the kinds' table
// adds ", its node type" after a leading placeholder.
template <typename Placeholder, typename... Nodes>
struct NodeVariant {
  using type = std::variant<Nodes...>;
};

}  // namespace density

// Alternatives in the order of DensityKind, from the kinds' table.
using DensityNode = density::NodeVariant<void
#define VRL_DENSITY_KIND(kind, node, ...) , density::node
#include "worldgen_core/density/density_kinds.def"
#undef VRL_DENSITY_KIND
                                         >::type;

struct DensityFunction {
  DensityNode node;

  DensityKind kind() const { return static_cast<DensityKind>(node.index()); }
  template <typename T>
  const T& as() const {
    return std::get<T>(node);
  }
};

inline DensityRef make_density(DensityNode node) {
  return std::make_shared<const DensityFunction>(DensityFunction{std::move(node)});
}

// The density arguments of a node that compile to its children 0..3, in
// argument order, then null pointers. The lists of distance and dot_product
// and the coordinates of a spline are not among them: they compile into
// side tables of their own. One overload per kind, so a new kind does not
// compile until its arguments are named here.
using FixedDensityArguments = std::array<const DensityRef*, 4>;

namespace density {

struct FixedArgumentsOf {
  FixedDensityArguments operator()(const Constant&) const { return {}; }
  FixedDensityArguments operator()(const Reference&) const { return {}; }
  FixedDensityArguments operator()(const OldBlendedNoise&) const { return {}; }
  template <DensityKind K>
  FixedDensityArguments operator()(const Wrapper<K>& w) const {
    return {&w.argument};
  }
  FixedDensityArguments operator()(const Interpolated& n) const { return {&n.argument}; }
  FixedDensityArguments operator()(const Noise&) const { return {}; }
  FixedDensityArguments operator()(const ShiftedNoise& n) const { return {&n.shift_x, &n.shift_y, &n.shift_z}; }
  FixedDensityArguments operator()(const ShiftNoise&) const { return {}; }
  FixedDensityArguments operator()(const EndIslands&) const { return {}; }
  FixedDensityArguments operator()(const FindTopSurface& n) const { return {&n.density, &n.upper_bound}; }
  FixedDensityArguments operator()(const WeirdScaledSampler& n) const { return {&n.input}; }
  FixedDensityArguments operator()(const RangeChoice& n) const {
    return {&n.input, &n.when_in_range, &n.when_out_of_range};
  }
  FixedDensityArguments operator()(const Clamp& n) const { return {&n.input}; }
  FixedDensityArguments operator()(const Unary& n) const { return {&n.argument}; }
  FixedDensityArguments operator()(const TwoOperand& n) const { return {&n.argument1, &n.argument2}; }
  FixedDensityArguments operator()(const Spline&) const { return {}; }
  FixedDensityArguments operator()(const YClampedGradient&) const { return {}; }
  FixedDensityArguments operator()(const Coordinate&) const { return {}; }
  FixedDensityArguments operator()(const AxisClampedGradient&) const { return {}; }
  FixedDensityArguments operator()(const MathUnary& n) const { return {&n.argument}; }
  FixedDensityArguments operator()(const MathTwoOperand& n) const { return {&n.left, &n.right}; }
  FixedDensityArguments operator()(const Distance&) const { return {}; }
  FixedDensityArguments operator()(const DotProduct&) const { return {}; }
  FixedDensityArguments operator()(const OrElse& n) const { return {&n.argument, &n.fallback}; }
  FixedDensityArguments operator()(const ShiftedInput& n) const {
    return {&n.argument, &n.shift_x, &n.shift_y, &n.shift_z};
  }
  FixedDensityArguments operator()(const Unsupported&) const { return {}; }
};

}  // namespace density

inline FixedDensityArguments fixed_arguments(const DensityFunction& function) {
  return std::visit(density::FixedArgumentsOf{}, function.node);
}

// The zero constant: what every unusable value parses to.
DensityRef zero_density();
DensityRef constant_density(double value);

}  // namespace vrl::wg
