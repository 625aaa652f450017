/*
 * Builds the density node for one kind name of the mod's format. The entry point at the end checks
 * the name against the refused kinds, then against a constexpr table that pairs names with reader
 * functions, then against the names that pass their argument through. A reader takes its fields
 * from the JSON object, parses nested densities with the mdf flag set and packs the results into a
 * node. The first nested failure is handed up unchanged and ends the parse. Static assertions
 * check the table while compiling, so a misplaced name stops the build.
 */
#include "worldgen_core/density/mdf_density_parse.h"

#include <array>
#include <string>

#include "platform/json_io.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/density_type_names.h"

namespace vrl::wg {

namespace {

using json::SortedJson;
using namespace density;
namespace fields = density_fields;

// Kinds whose evaluation needs the maths library's transcendental functions,
// which would not give the same bits everywhere.
constexpr std::array<std::string_view, 17> kRefusedKinds = {
    "ln",   "cos",  "sin",  "tan",  "log",   "acos",    "asin",       "atan",        "cosh",
    "sinh", "tanh", "cbrt", "log2", "power", "sigmoid", "log2_floor", "polar_coords"};

std::string refused_kind_message(std::string_view kind_name) {
  return "MDF node 'moredfs:" + std::string(kind_name) +
         "' uses transcendental libm and is gated in the native sampler (fall back to JS workers)";
}

// Unwraps a parsed density or returns its error from the enclosing function, which must itself
// return a Result. It expands to several statements and declares two variables: VRL_TRY_MDF(left,
// ...) leaves both left_result and left in scope. It therefore needs a braced block, a fresh name
// for each use, and a semicolon from the caller.
#define VRL_TRY_MDF(target, expression)                                  \
  auto target##_result = (expression);                                   \
  if (!target##_result) return fail(std::move(target##_result.error())); \
  DensityRef target = std::move(*target##_result)

// The pointer refers into `object`, so it holds only while that object lives unchanged. A key
// whose value is JSON null still counts as present and gives a non-null pointer.
const SortedJson* member(const SortedJson& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The list under `key`, or under `fallback_key` when `key` is absent. A value
// that is not an array gives an empty list.
Result<std::vector<DensityRef>> parse_list(const SortedJson& object, std::string_view key,
                                           std::string_view fallback_key) {
  const SortedJson* value = member(object, key);
  // Only an absent key leads to the fallback. With "points1": 5 and "point1": [1, 2], the 5 is
  // found first, is no array, and the list comes out empty.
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
  // Unlike parse_list, this moves on to the second key also when the first is present but holds no
  // number.
  if (auto value = fields::number(object, first)) return *value;
  return fields::number_or(object, second, fallback);
}

DensityRef axis_gradient(const SortedJson& object, Axis axis) {
  // Any axis but x reads the z keys, so this serves x and z alone. The plain "from" and "to" back
  // up both the positions and the values: an object with just "from": 100 and "to": 200 gives
  // positions 100 to 200 and values 100 to 200. An empty object gives values 0 to 1 over -30000000
  // to 30000000.
  const bool x = axis == Axis::x;
  return make_density(AxisClampedGradient{axis, chained_number(object, x ? "from_x" : "from_z", "from", -30000000.0),
                                          chained_number(object, x ? "to_x" : "to_z", "to", 30000000.0),
                                          chained_number(object, "from_value", "from", 0.0),
                                          chained_number(object, "to_value", "to", 1.0)});
}

// The metric counts only as an object whose "type" is one of the names.
Result<DistanceMetric> parse_metric(const SortedJson& object) {
  const SortedJson* metric = member(object, "distance_metric");
  if (metric == nullptr || !metric->is_object()) return DistanceMetric::euclidean;
  const SortedJson* type = member(*metric, "type");
  if (type == nullptr || !type->is_string()) return DistanceMetric::euclidean;
  // get_ref needs the string check above, as it throws on another type. The reference avoids a
  // copy and stays valid as long as `object` does.
  const std::string& name = type->get_ref<const std::string&>();
  if (name == "chebyshev") return DistanceMetric::chebyshev;
  if (name == "manhattan") return DistanceMetric::manhattan;
  // Without this branch the name would reach the euclidean default below, like any unknown name,
  // and give other distances without an error.
  if (name == "minkowski") {
    return fail("MDF distance metric 'minkowski' uses Math.pow and is gated in the native sampler");
  }
  return DistanceMetric::euclidean;
}

DensityRef coordinate(Axis axis) { return make_density(Coordinate{axis}); }

// The readers below are reached only in mdf mode, and their density
// arguments are read in it.
template <Axis A>
Result<DensityRef> read_coordinate(const SortedJson&, bool) {
  return coordinate(A);
}

// The key is a parameter because reciprocal keeps its operand under "denominator", while the other
// unary kinds use "argument".
Result<DensityRef> math_unary(const SortedJson& object, MathUnaryOp op, std::string_view key) {
  VRL_TRY_MDF(argument, fields::density(object, key, true));
  return make_density(MathUnary{op, argument});
}

// The left operand is parsed first, so its error is the one reported when both fail. The order
// also fixes which operand is which in the node, and that matters for subtraction, division and
// remainders.
Result<DensityRef> math_two(const SortedJson& object, MathTwoOperandOp op, std::string_view left_key,
                            std::string_view right_key) {
  VRL_TRY_MDF(left, fields::density(object, left_key, true));
  VRL_TRY_MDF(right, fields::density(object, right_key, true));
  return make_density(MathTwoOperand{op, left, right});
}

// The operation is a template argument because the DensityReader signature has no room for it:
// each instance is a plain function whose address can stand in the table.
template <MathUnaryOp Op>
Result<DensityRef> read_math_unary(const SortedJson& object, bool) {
  return math_unary(object, Op, "argument");
}

Result<DensityRef> read_reciprocal(const SortedJson& object, bool) {
  return math_unary(object, MathUnaryOp::reciprocal, "denominator");
}

template <MathTwoOperandOp Op>
Result<DensityRef> read_quotient(const SortedJson& object, bool) {
  return math_two(object, Op, "numerator", "denominator");
}

Result<DensityRef> read_subtract(const SortedJson& object, bool) {
  return math_two(object, MathTwoOperandOp::subtract, "argument1", "argument2");
}

template <Axis A>
Result<DensityRef> read_axis_gradient(const SortedJson& object, bool) {
  return axis_gradient(object, A);
}

Result<DensityRef> read_distance(const SortedJson& object, bool) {
  // The metric is read before the points, so a refused metric is reported even when a point list
  // would fail too.
  auto metric = parse_metric(object);
  if (!metric) return fail(std::move(metric.error()));
  auto first = parse_list(object, "points1", "point1");
  if (!first) return fail(std::move(first.error()));
  auto second = parse_list(object, "points2", "point2");
  if (!second) return fail(std::move(second.error()));
  return make_density(Distance{*metric, std::move(*first), std::move(*second)});
}

Result<DensityRef> read_radius(const SortedJson&, bool) {
  // The same node that "distance" builds from a first list of x and z, no second list and the
  // default metric, so radius needs no kind of its own. The JSON object is ignored.
  return make_density(Distance{DistanceMetric::euclidean, {coordinate(Axis::x), coordinate(Axis::z)}, {}});
}

Result<DensityRef> read_radius_3d(const SortedJson&, bool) {
  return make_density(
      Distance{DistanceMetric::euclidean, {coordinate(Axis::x), coordinate(Axis::y), coordinate(Axis::z)}, {}});
}

Result<DensityRef> read_dot_product(const SortedJson& object, bool) {
  auto first = parse_list(object, "points1", "point1");
  if (!first) return fail(std::move(first.error()));
  auto second = parse_list(object, "points2", "point2");
  if (!second) return fail(std::move(second.error()));
  return make_density(DotProduct{std::move(*first), std::move(*second)});
}

Result<DensityRef> read_or_else(const SortedJson& object, bool) {
  // Both branches are parsed up front, so a fallback that fails to parse fails the node whatever
  // the argument is.
  VRL_TRY_MDF(argument, fields::density(object, "argument", true));
  VRL_TRY_MDF(fallback, fields::density(object, "fallback", true));
  return make_density(OrElse{argument, fallback});
}

Result<DensityRef> read_shift(const SortedJson& object, bool) {
  VRL_TRY_MDF(argument, fields::density(object, "argument", true));
  VRL_TRY_MDF(shift_x, fields::density(object, "shift_x", true));
  VRL_TRY_MDF(shift_y, fields::density(object, "shift_y", true));
  VRL_TRY_MDF(shift_z, fields::density(object, "shift_z", true));
  return make_density(ShiftedInput{argument, shift_x, shift_y, shift_z});
}

// The vanilla clamp, with its input under "argument".
Result<DensityRef> read_clamp(const SortedJson& object, bool) {
  VRL_TRY_MDF(input, fields::density(object, "argument", true));
  // Missing bounds become 0 and 1, so an object with only "max": 5 clamps to 0 through 5.
  return make_density(Clamp{input, fields::number_or(object, "min", 0.0), fields::number_or(object, "max", 1.0)});
}

// The kind names after "moredfs:". A name that is neither here, refused nor
// passed through builds an unsupported node.
constexpr DensityTypeName kMdfTypeNames[] = {
    {"x", DensityKind::coordinate, read_coordinate<Axis::x>},
    {"y", DensityKind::coordinate, read_coordinate<Axis::y>},
    {"z", DensityKind::coordinate, read_coordinate<Axis::z>},
    {"negate", DensityKind::math_unary, read_math_unary<MathUnaryOp::negate>},
    {"sqrt", DensityKind::math_unary, read_math_unary<MathUnaryOp::sqrt>},
    {"ceil", DensityKind::math_unary, read_math_unary<MathUnaryOp::ceil>},
    {"floor", DensityKind::math_unary, read_math_unary<MathUnaryOp::floor>},
    {"round", DensityKind::math_unary, read_math_unary<MathUnaryOp::round>},
    {"signum", DensityKind::math_unary, read_math_unary<MathUnaryOp::signum>},
    {"reciprocal", DensityKind::math_unary, read_reciprocal},
    {"div", DensityKind::math_two_operand, read_quotient<MathTwoOperandOp::div>},
    {"floor_div", DensityKind::math_two_operand, read_quotient<MathTwoOperandOp::floor_div>},
    {"mod", DensityKind::math_two_operand, read_quotient<MathTwoOperandOp::mod>},
    {"floor_mod", DensityKind::math_two_operand, read_quotient<MathTwoOperandOp::floor_mod>},
    {"ieee_rem", DensityKind::math_two_operand, read_quotient<MathTwoOperandOp::ieee_rem>},
    {"rem", DensityKind::math_two_operand, read_quotient<MathTwoOperandOp::rem>},
    {"subtract", DensityKind::math_two_operand, read_subtract},
    {"x_clamped_gradient", DensityKind::axis_clamped_gradient, read_axis_gradient<Axis::x>},
    {"z_clamped_gradient", DensityKind::axis_clamped_gradient, read_axis_gradient<Axis::z>},
    {"distance", DensityKind::distance, read_distance},
    {"radius", DensityKind::distance, read_radius},
    {"radius_3d", DensityKind::distance, read_radius_3d},
    {"dot_product", DensityKind::dot_product, read_dot_product},
    {"or_else", DensityKind::or_else, read_or_else},
    {"shift", DensityKind::shifted_input, read_shift},
    {"clamp", DensityKind::clamp, read_clamp},
};
// The check runs both ways: a kind marked for the mod but absent here fails, and so does an entry
// whose kind is not marked. Kinds may repeat, as math_unary does under seven names.
static_assert(names_its_kinds(kMdfTypeNames, &DensityKindNaming::mdf),
              "mod names: every kind that the mod names is here, and no name twice");

// Names that build no node of their own: the node of their argument stands
// in their place.
constexpr std::array<std::string_view, 2> kPassThroughKinds = {"resolver", "profiler"};

// The entry point tries the refused names before the table and the pass-through names after it. A
// refused name in the table would leave its reader unreachable, and a pass-through name there
// would never pass through.
constexpr bool names_are_disjoint() {
  for (const DensityTypeName& entry : kMdfTypeNames) {
    for (std::string_view refused : kRefusedKinds) {
      if (entry.name == refused) return false;
    }
    for (std::string_view pass : kPassThroughKinds) {
      if (entry.name == pass) return false;
    }
  }
  return true;
}
static_assert(names_are_disjoint(), "a mod name is read, refused or passed through, never two of these");

}  // namespace

Result<DensityRef> parse_mdf_density_function(const SortedJson& object, std::string_view kind) {
  for (std::string_view refused : kRefusedKinds) {
    // A refusal is an error, not a node, so one such kind deep inside a formula fails every
    // function around it and, through load_density_registry, the whole registry.
    if (kind == refused) return fail(refused_kind_message(kind));
  }
  if (const DensityReader read = find_density_reader(kMdfTypeNames, kind)) return read(object, true);
  for (std::string_view pass : kPassThroughKinds) {
    if (kind == pass) return fields::density(object, "argument", true);
  }
  // An unknown name parses successfully, so the functions around it still load and the unsupported
  // node stays in the graph.
  return make_density(Unsupported{});
}

std::span<const DensityTypeName> mdf_density_type_names() { return kMdfTypeNames; }

}  // namespace vrl::wg
