#include "worldgen_core/density/mdf_density_parse.h"

#include <array>
#include <string>

#include "worldgen_core/density/density_parse.h"

namespace vrl::wg {

namespace {

using json::SortedJson;
using namespace density;
namespace fields = density_fields;

// Kinds whose evaluation needs the maths library's transcendental functions,
// which would not give the same bits everywhere.
constexpr std::array<std::string_view, 17> kRefusedKinds = {
    "ln",   "cos",  "sin",  "tan",  "log",  "acos",  "asin",    "atan",       "cosh",
    "sinh", "tanh", "cbrt", "log2", "power", "sigmoid", "log2_floor", "polar_coords"};

std::string refused_kind_message(std::string_view kind_name) {
  return "MDF node 'moredfs:" + std::string(kind_name) +
         "' uses transcendental libm and is gated in the native sampler (fall back to JS workers)";
}

#define VRL_TRY_MDF(target, expression)                                   \
  auto target##_result = (expression);                                    \
  if (!target##_result) return fail(std::move(target##_result.error())); \
  DensityRef target = std::move(*target##_result)

const SortedJson* member(const SortedJson& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The list under `key`, or under `fallback_key` when `key` is absent. A value
// that is not an array gives an empty list.
Result<std::vector<DensityRef>> parse_list(const SortedJson& object, std::string_view key,
                                           std::string_view fallback_key) {
  const SortedJson* value = member(object, key);
  if (value == nullptr) value = member(object, fallback_key);
  std::vector<DensityRef> list;
  if (value == nullptr || !value->is_array()) return list;
  list.reserve(value->size());
  for (const auto& element : *value) {
    auto parsed = parse_density_function(element, true);
    if (!parsed) return fail(std::move(parsed.error()));
    list.push_back(std::move(*parsed));
  }
  return list;
}

// A number read from the first of the keys that holds one, else the default.
double chained_number(const SortedJson& object, std::string_view first, std::string_view second, double fallback) {
  if (auto value = fields::number(object, first)) return *value;
  return fields::number_or(object, second, fallback);
}

DensityRef axis_gradient(const SortedJson& object, Axis axis) {
  const bool x = axis == Axis::x;
  return make_density(AxisClampedGradient{
      axis, chained_number(object, x ? "from_x" : "from_z", "from", -30000000.0),
      chained_number(object, x ? "to_x" : "to_z", "to", 30000000.0),
      chained_number(object, "from_value", "from", 0.0), chained_number(object, "to_value", "to", 1.0)});
}

// The metric counts only as an object whose "type" is one of the names.
Result<DistanceMetric> parse_metric(const SortedJson& object) {
  const SortedJson* metric = member(object, "distance_metric");
  if (metric == nullptr || !metric->is_object()) return DistanceMetric::euclidean;
  const SortedJson* type = member(*metric, "type");
  if (type == nullptr || !type->is_string()) return DistanceMetric::euclidean;
  const std::string& name = type->get_ref<const std::string&>();
  if (name == "chebyshev") return DistanceMetric::chebyshev;
  if (name == "manhattan") return DistanceMetric::manhattan;
  if (name == "minkowski") {
    return fail("MDF distance metric 'minkowski' uses Math.pow and is gated in the native sampler");
  }
  return DistanceMetric::euclidean;
}

Result<DensityRef> math_unary(const SortedJson& object, MathUnaryOp op, std::string_view key) {
  VRL_TRY_MDF(argument, fields::density(object, key, true));
  return make_density(MathUnary{op, argument});
}

Result<DensityRef> math_two(const SortedJson& object, MathTwoOperandOp op, std::string_view left_key,
                            std::string_view right_key) {
  VRL_TRY_MDF(left, fields::density(object, left_key, true));
  VRL_TRY_MDF(right, fields::density(object, right_key, true));
  return make_density(MathTwoOperand{op, left, right});
}

DensityRef coordinate(Axis axis) { return make_density(Coordinate{axis}); }

}  // namespace

Result<DensityRef> parse_mdf_density_function(const SortedJson& object, std::string_view kind) {
  for (std::string_view refused : kRefusedKinds) {
    if (kind == refused) return fail(refused_kind_message(kind));
  }
  if (kind == "x") return coordinate(Axis::x);
  if (kind == "y") return coordinate(Axis::y);
  if (kind == "z") return coordinate(Axis::z);
  static constexpr std::array<std::pair<std::string_view, MathUnaryOp>, 6> kUnary = {{
      {"negate", MathUnaryOp::negate},
      {"sqrt", MathUnaryOp::sqrt},
      {"ceil", MathUnaryOp::ceil},
      {"floor", MathUnaryOp::floor},
      {"round", MathUnaryOp::round},
      {"signum", MathUnaryOp::signum},
  }};
  for (const auto& [name, op] : kUnary) {
    if (kind == name) return math_unary(object, op, "argument");
  }
  if (kind == "reciprocal") return math_unary(object, MathUnaryOp::reciprocal, "denominator");
  static constexpr std::array<std::pair<std::string_view, MathTwoOperandOp>, 6> kQuotients = {{
      {"div", MathTwoOperandOp::div},
      {"floor_div", MathTwoOperandOp::floor_div},
      {"mod", MathTwoOperandOp::mod},
      {"floor_mod", MathTwoOperandOp::floor_mod},
      {"ieee_rem", MathTwoOperandOp::ieee_rem},
      {"rem", MathTwoOperandOp::rem},
  }};
  for (const auto& [name, op] : kQuotients) {
    if (kind == name) return math_two(object, op, "numerator", "denominator");
  }
  if (kind == "subtract") return math_two(object, MathTwoOperandOp::subtract, "argument1", "argument2");
  if (kind == "x_clamped_gradient") return axis_gradient(object, Axis::x);
  if (kind == "z_clamped_gradient") return axis_gradient(object, Axis::z);
  if (kind == "distance") {
    auto metric = parse_metric(object);
    if (!metric) return fail(std::move(metric.error()));
    auto first = parse_list(object, "points1", "point1");
    if (!first) return fail(std::move(first.error()));
    auto second = parse_list(object, "points2", "point2");
    if (!second) return fail(std::move(second.error()));
    return make_density(Distance{*metric, std::move(*first), std::move(*second)});
  }
  if (kind == "radius") {
    return make_density(Distance{DistanceMetric::euclidean, {coordinate(Axis::x), coordinate(Axis::z)}, {}});
  }
  if (kind == "radius_3d") {
    return make_density(Distance{
        DistanceMetric::euclidean, {coordinate(Axis::x), coordinate(Axis::y), coordinate(Axis::z)}, {}});
  }
  if (kind == "dot_product") {
    auto first = parse_list(object, "points1", "point1");
    if (!first) return fail(std::move(first.error()));
    auto second = parse_list(object, "points2", "point2");
    if (!second) return fail(std::move(second.error()));
    return make_density(DotProduct{std::move(*first), std::move(*second)});
  }
  if (kind == "or_else") {
    VRL_TRY_MDF(argument, fields::density(object, "argument", true));
    VRL_TRY_MDF(fallback, fields::density(object, "fallback", true));
    return make_density(OrElse{argument, fallback});
  }
  if (kind == "shift") {
    VRL_TRY_MDF(argument, fields::density(object, "argument", true));
    VRL_TRY_MDF(shift_x, fields::density(object, "shift_x", true));
    VRL_TRY_MDF(shift_y, fields::density(object, "shift_y", true));
    VRL_TRY_MDF(shift_z, fields::density(object, "shift_z", true));
    return make_density(ShiftedInput{argument, shift_x, shift_y, shift_z});
  }
  if (kind == "clamp") {
    VRL_TRY_MDF(input, fields::density(object, "argument", true));
    return make_density(Clamp{input, fields::number_or(object, "min", 0.0), fields::number_or(object, "max", 1.0)});
  }
  if (kind == "resolver" || kind == "profiler") return fields::density(object, "argument", true);
  return make_density(Unsupported{});
}

}  // namespace vrl::wg
