// Reading density functions: ids, forgiving defaults, field readers and
// the kinds of the "moredfs:" mod.
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/density_parse.h"
#include "worldgen_core/density/density_type_names.h"
#include "worldgen_core/density/resource_id.h"
#include "worldgen_core/density/tests/density_test_support.h"

namespace vrl::wg {
namespace {

using namespace density;
using testing::json_of;

// Feeds short JSON texts to the density and spline parsers and checks the nodes that come back.
// parse expects success and parse_error expects a refusal, while parsed_as goes through parse and
// unpacks one node type. The first tests cover ids, defaults and single fields, the next ones the
// mod's kinds and the refusals. The last ones walk the name and kind tables, so that names, kinds,
// operations and argument counts cannot drift apart.
DensityRef parse(std::string_view text, bool mdf_mode = false) {
  auto parsed = parse_density_function(json_of(text), mdf_mode);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed ? *parsed : zero_density();
}

// The mod's mode is on by default here, unlike in parse, because the refusals tested all concern
// "moredfs:" kinds. An unexpected success returns an empty string, so the caller's check of the
// message fails as well.
std::string parse_error(std::string_view text, bool mdf_mode = true) {
  auto parsed = parse_density_function(json_of(text), mdf_mode);
  EXPECT_FALSE(parsed.has_value()) << text;
  return parsed ? "" : parsed.error();
}

// A copy of the parsed node's fields (the node itself is released).
template <typename T>
T parsed_as(std::string_view text, bool mdf_mode = false) {
  // The local reference keeps the node alive while its fields are copied out.
  const DensityRef node = parse(text, mdf_mode);
  EXPECT_TRUE(std::holds_alternative<T>(node->node)) << text;
  // A node of another type yields a default T after the recorded failure, because as<T>() is only
  // called once the type is known to match.
  return std::holds_alternative<T>(node->node) ? node->as<T>() : T{};
}

// The bounds must be zero too. The beardifier constant has the value 0.0 but infinite bounds, so
// it does not count as the fallback zero.
bool is_zero_constant(const DensityRef& node) {
  if (node->kind() != DensityKind::constant) return false;
  const auto& c = node->as<Constant>();
  return c.value == 0.0 && c.lower == 0.0 && c.upper == 0.0;
}

TEST(ResourceId, Normalisation) {
  // The default namespace is added when there is no colon or when the colon comes first. Otherwise
  // the id is kept as it is, even with a second colon, and the empty id becomes "minecraft:".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"overworld/depth", "minecraft:overworld/depth"},
      {":zero", "minecraft:zero"},
      {"mod:thing", "mod:thing"},
      {"a:b:c", "a:b:c"},
      {"", "minecraft:"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_resource_id(input), expected) << input;
}

TEST(DensityParse, NumbersAndStrings) {
  // A plain number is its own lower and upper bound.
  const DensityRef number = parse("2.5");
  ASSERT_EQ(number->kind(), DensityKind::constant);
  EXPECT_EQ(number->as<Constant>().value, 2.5);
  EXPECT_EQ(number->as<Constant>().lower, 2.5);
  EXPECT_EQ(number->as<Constant>().upper, 2.5);
  // A string parses to a reference holding the normalised id. The parser is given no registry, so
  // the id need not exist at this point.
  const DensityRef reference = parse(R"("overworld/ridges")");
  ASSERT_EQ(reference->kind(), DensityKind::reference);
  EXPECT_EQ(reference->as<Reference>().id, "minecraft:overworld/ridges");
}

TEST(DensityParse, UnusableValuesGiveTheZeroConstant) {
  // None of these is an error: the parse succeeds with a zero. Type names are case-sensitive, only
  // the "minecraft:" prefix is dropped, and "moredfs:sqrt" is unknown here because the mod's mode
  // is off.
  for (std::string_view text :
       {"null", "true", "[1, 2]", "{}", R"({"type": 3})", R"({"type": "ADD"})", R"({"type": "other:add"})",
        R"({"type": "no_such_kind"})", R"({"type": "moredfs:sqrt", "argument": 4})"}) {
    EXPECT_TRUE(is_zero_constant(parse(text))) << text;
  }
}

TEST(DensityParse, PrefixedAndBareTypeNamesAgree) {
  for (std::string_view text : {R"({"type": "abs", "argument": 1})", R"({"type": "minecraft:abs", "argument": 1})"}) {
    const DensityRef node = parse(text);
    ASSERT_EQ(node->kind(), DensityKind::unary) << text;
    EXPECT_EQ(node->as<Unary>().op, UnaryOp::abs);
  }
}

TEST(DensityParse, DefaultsOfTheKinds) {
  // A number written as a string is not converted, so "5" gives zero and not 5.
  const DensityRef constant = parse(R"({"type": "constant", "argument": "5"})");
  EXPECT_TRUE(is_zero_constant(constant));

  const auto clamp = parsed_as<Clamp>(R"({"type": "clamp", "input": 2})");
  EXPECT_EQ(clamp.min, 0.0);
  EXPECT_EQ(clamp.max, 1.0);

  const auto range = parsed_as<RangeChoice>(R"({"type": "range_choice"})");
  EXPECT_EQ(range.min_inclusive, 0.0);
  EXPECT_EQ(range.max_exclusive, 1.0);
  EXPECT_TRUE(is_zero_constant(range.input));
  EXPECT_TRUE(is_zero_constant(range.when_in_range));
  EXPECT_TRUE(is_zero_constant(range.when_out_of_range));

  // The default heights and values are the same pair, so a gradient without fields returns y
  // itself between -4064 and 4062.
  const auto gradient = parsed_as<YClampedGradient>(R"({"type": "y_clamped_gradient"})");
  EXPECT_EQ(gradient.from_y, -4064.0);
  EXPECT_EQ(gradient.to_y, 4062.0);
  EXPECT_EQ(gradient.from_value, -4064.0);
  EXPECT_EQ(gradient.to_value, 4062.0);

  // Heights are rounded down, not towards zero: -3.2 becomes -4, where truncation would give -3.
  const auto floored = parsed_as<YClampedGradient>(R"({"type": "y_clamped_gradient", "from_y": 3.7, "to_y": -3.2})");
  EXPECT_EQ(floored.from_y, 3.0);
  EXPECT_EQ(floored.to_y, -4.0);

  const auto blended = parsed_as<OldBlendedNoise>(R"({"type": "old_blended_noise"})");
  EXPECT_EQ(blended.xz_factor, 80.0);
  EXPECT_EQ(blended.y_factor, 160.0);
  EXPECT_EQ(blended.smear_scale_multiplier, 8.0);
}

TEST(DensityParse, MarkerConstantsCarryTheirBounds) {
  // A plain number has bounds equal to its value, but these constants keep a wider range:
  // blend_alpha is 1.0 with bounds 0.0 to 1.0. Narrowing the bounds to the value would lose that
  // range.
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string_view type;
    double value, lower, upper;
  } cases[] = {{"beardifier", 0.0, -inf, inf}, {"blend_offset", 0.0, -inf, inf}, {"blend_alpha", 1.0, 0.0, 1.0}};
  for (const auto& c : cases) {
    const auto constant = parsed_as<Constant>(R"({"type": ")" + std::string(c.type) + R"("})");
    EXPECT_EQ(constant.value, c.value) << c.type;
    EXPECT_EQ(constant.lower, c.lower) << c.type;
    EXPECT_EQ(constant.upper, c.upper) << c.type;
  }
}

TEST(DensityParse, RarityMapperIsType2OnlyForTheBareName) {
  // The mapper is compared as written, without the prefix handling that type names get. Whatever
  // is not exactly the string "type_2", such as the number 2, falls back to type_1.
  const std::pair<std::string_view, RarityMapper> cases[] = {
      {R"("type_2")", RarityMapper::type_2},
      {R"("minecraft:type_2")", RarityMapper::type_1},
      {R"("type_1")", RarityMapper::type_1},
      {"2", RarityMapper::type_1},
  };
  for (const auto& [mapper, expected] : cases) {
    const std::string text = R"({"type": "weird_scaled_sampler", "rarity_value_mapper": )" + std::string(mapper) + "}";
    EXPECT_EQ(parsed_as<WeirdScaledSampler>(text).mapper, expected) << mapper;
  }
}

TEST(DensityParse, NoiseArguments) {
  // A string names a noise by its normalised id and leaves the inline parameters unset.
  const auto by_id = parsed_as<Noise>(R"({"type": "noise", "noise": "cave_layer"})");
  EXPECT_EQ(by_id.noise->id, "minecraft:cave_layer");
  EXPECT_FALSE(by_id.noise->inline_parameters.has_value());

  // An object carries its own parameters, and whole-number amplitudes are read as doubles.
  const auto inline_noise =
      parsed_as<Noise>(R"({"type": "noise", "noise": {"firstOctave": -2, "amplitudes": [1, 0.5]}})");
  ASSERT_TRUE(inline_noise.noise->inline_parameters.has_value());
  EXPECT_EQ(inline_noise.noise->inline_parameters->first_octave, -2);
  EXPECT_EQ(inline_noise.noise->inline_parameters->amplitudes, (std::vector<double>{1.0, 0.5}));

  // A missing noise field still gives a noise object, with inline parameters whose amplitude list
  // is empty, so later code finds a noise to read.
  const auto missing = parsed_as<ShiftNoise>(R"({"type": "shift_a"})");
  EXPECT_EQ(missing.mode, ShiftMode::shift_a);
  ASSERT_TRUE(missing.noise->inline_parameters.has_value());
  EXPECT_TRUE(missing.noise->inline_parameters->amplitudes.empty());
}

TEST(SplineParse, ConstantsPointsAndRounding) {
  auto whole = spline_parse(json_of("0.1"), false);
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE((*whole)->is_constant);
  // A spline that is just a number keeps full double precision, unlike the fields of its points
  // further down.
  EXPECT_EQ((*whole)->constant, 0.1);

  // Without points the coordinate plays no part and the spline collapses to the constant 0.
  auto empty = spline_parse(json_of(R"({"coordinate": "x", "points": []})"), false);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE((*empty)->is_constant);
  EXPECT_EQ((*empty)->constant, 0.0);

  // Point fields pass through float: 0.1 comes back as 0.10000000149011612. The empty second point
  // defaults to location 0 and value 0, and the points stay in the order given although 0.0
  // follows 0.1.
  auto spline = spline_parse(
      json_of(R"({"coordinate": "c", "points": [{"location": 0.1, "derivative": 0.3, "value": 2}, {}]})"), false);
  ASSERT_TRUE(spline.has_value());
  const CubicSpline& s = **spline;
  ASSERT_FALSE(s.is_constant);
  EXPECT_EQ(s.locations, (std::vector<double>{0.10000000149011612, 0.0}));
  EXPECT_EQ(s.derivatives[0], static_cast<double>(0.3f));
  EXPECT_EQ(s.values[0]->constant, 2.0);
  EXPECT_TRUE(s.values[1]->is_constant);
  EXPECT_EQ(s.values[1]->constant, 0.0);
}

TEST(MdfParse, AcceptedKinds) {
  // Several names share a kind: "subtract" and "floor_mod" are both two-operand maths, and
  // "radius" is a distance. An unknown name behind "moredfs:" becomes unsupported, not the zero
  // constant. That includes "add", which is only known without the mod's prefix, and "SQRT", since
  // case counts here too.
  const struct {
    std::string_view text;
    DensityKind kind;
  } cases[] = {
      {R"({"type": "moredfs:x"})", DensityKind::coordinate},
      {R"({"type": "minecraft:moredfs:z"})", DensityKind::coordinate},
      {R"({"type": "moredfs:sqrt", "argument": 4})", DensityKind::math_unary},
      {R"({"type": "moredfs:floor_mod", "numerator": 4, "denominator": 3})", DensityKind::math_two_operand},
      {R"({"type": "moredfs:subtract", "argument1": 4, "argument2": 3})", DensityKind::math_two_operand},
      {R"({"type": "moredfs:x_clamped_gradient"})", DensityKind::axis_clamped_gradient},
      {R"({"type": "moredfs:radius"})", DensityKind::distance},
      {R"({"type": "moredfs:dot_product"})", DensityKind::dot_product},
      {R"({"type": "moredfs:or_else"})", DensityKind::or_else},
      {R"({"type": "moredfs:shift"})", DensityKind::shifted_input},
      {R"({"type": "moredfs:clamp", "argument": 3})", DensityKind::clamp},
      {R"({"type": "moredfs:add"})", DensityKind::unsupported},
      {R"({"type": "moredfs:SQRT"})", DensityKind::unsupported},
      {R"({"type": "moredfs:"})", DensityKind::unsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text, true)->kind(), c.kind) << c.text;
}

TEST(MdfParse, FieldsAndFallbacks) {
  const auto sqrt = parsed_as<MathUnary>(R"({"type": "moredfs:sqrt", "argument": 4})", true);
  EXPECT_EQ(sqrt.op, MathUnaryOp::sqrt);
  EXPECT_EQ(sqrt.argument->as<Constant>().value, 4.0);

  // The reciprocal does not take its operand from "argument", so the 4 is ignored and the operand
  // falls back to zero.
  const auto reciprocal = parsed_as<MathUnary>(R"({"type": "moredfs:reciprocal", "argument": 4})", true);
  EXPECT_TRUE(is_zero_constant(reciprocal.argument));

  // Missing values copy the ends: from 5 to 9 also gives the values 5 to 9.
  const auto from_to =
      parsed_as<AxisClampedGradient>(R"({"type": "moredfs:x_clamped_gradient", "from": 5, "to": 9})", true);
  EXPECT_EQ(from_to.from, 5.0);
  EXPECT_EQ(from_to.to, 9.0);
  EXPECT_EQ(from_to.from_value, 5.0);
  EXPECT_EQ(from_to.to_value, 9.0);
  // With neither end given the values become 0 and 1 and do not copy the default ends of 30000000
  // either way.
  const auto none = parsed_as<AxisClampedGradient>(R"({"type": "moredfs:z_clamped_gradient"})", true);
  EXPECT_EQ(none.axis, Axis::z);
  EXPECT_EQ(none.from, -30000000.0);
  EXPECT_EQ(none.to, 30000000.0);
  EXPECT_EQ(none.from_value, 0.0);
  EXPECT_EQ(none.to_value, 1.0);

  // The metric is only read from an object with a "type"; a bare string is ignored and leaves the
  // euclidean default.
  const auto bare_metric = parsed_as<Distance>(R"({"type": "moredfs:distance", "distance_metric": "manhattan"})", true);
  EXPECT_EQ(bare_metric.metric, DistanceMetric::euclidean);
  const auto object_metric =
      parsed_as<Distance>(R"({"type": "moredfs:distance", "distance_metric": {"type": "chebyshev"}})", true);
  EXPECT_EQ(object_metric.metric, DistanceMetric::chebyshev);

  // A "points1" that is no list leaves the first point empty even though "point1" has two entries,
  // while "point2" alone fills the second with its three.
  const auto lists =
      parsed_as<Distance>(R"({"type": "moredfs:distance", "points1": 3, "point1": [1, 2], "point2": [1, 2, 3]})", true);
  EXPECT_TRUE(lists.first.empty());
  EXPECT_EQ(lists.second.size(), 3u);

  // The radius kinds are distances with a filled first point and an empty second one; the 3d form
  // supplies three coordinates by itself.
  const auto radius = parsed_as<Distance>(R"({"type": "moredfs:radius_3d"})", true);
  EXPECT_EQ(radius.first.size(), 3u);
  EXPECT_TRUE(radius.second.empty());

  // Resolver and profiler leave no node of their own. Their argument is returned in their place,
  // here through two levels.
  const DensityRef resolved = parse(R"({"type": "moredfs:resolver", "argument": {"type": "moredfs:profiler",
                                        "argument": {"type": "moredfs:y"}}})",
                                    true);
  ASSERT_EQ(resolved->kind(), DensityKind::coordinate);
  EXPECT_EQ(resolved->as<Coordinate>().axis, Axis::y);

  // The mod's clamp takes its operand from "argument"; the 7 under "input" is ignored.
  const auto clamp = parsed_as<Clamp>(R"({"type": "moredfs:clamp", "input": 7, "argument": 3})", true);
  EXPECT_EQ(clamp.input->as<Constant>().value, 3.0);
}

TEST(MdfParse, RefusalsCarryTheirMessages) {
  // The full text is compared, so a change to the wording in the parser has to be made here as
  // well.
  EXPECT_EQ(parse_error(R"({"type": "moredfs:sigmoid", "argument": 1})"),
            "MDF node 'moredfs:sigmoid' uses transcendental libm and is gated in the native sampler (fall back to "
            "JS workers)");
  // These texts have no operands, so the name alone must cause the refusal. The closing quote in
  // the search matters: without it "log" would also be found in a message about "log2".
  for (std::string_view kind : {"ln", "cos", "sin", "tan", "log", "acos", "asin", "atan", "cosh", "sinh", "tanh",
                                "cbrt", "log2", "power", "log2_floor", "polar_coords"}) {
    const std::string text = R"({"type": "moredfs:)" + std::string(kind) + R"("})";
    EXPECT_NE(parse_error(text).find("'moredfs:" + std::string(kind) + "'"), std::string::npos) << kind;
  }
  // The sine inside "points1" would be refused as well, but the metric is read first, so its
  // message is the one returned.
  EXPECT_EQ(parse_error(R"({"type": "moredfs:distance", "distance_metric": {"type": "minkowski"},
                          "points1": [{"type": "moredfs:sin"}]})"),
            "MDF distance metric 'minkowski' uses Math.pow and is gated in the native sampler");
}

TEST(MdfParse, NestedRefusalsFailEveryLevel) {
  // The refused sigmoid sits two levels down, and its message must come out unchanged through both
  // the negate and the add.
  const std::string nested = R"({"type": "add", "argument1": 1, "argument2": {"type": "moredfs:negate",
      "argument": {"type": "moredfs:sigmoid"}}})";
  EXPECT_NE(parse_error(nested).find("'moredfs:sigmoid'"), std::string::npos);
  // Without the mode the mod's kinds are just unknown names.
  EXPECT_EQ(parse(nested, false)->kind(), DensityKind::two_operand);
  // A refusal inside a spline coordinate fails the spline and the whole parse.
  EXPECT_NE(parse_error(R"({"type": "spline", "spline": {"coordinate": {"type": "moredfs:cos"},
      "points": [{"location": 0, "value": 1, "derivative": 0}]}})")
                .find("'moredfs:cos'"),
            std::string::npos);
  // Reading order: argument1 fails before argument2 is read.
  EXPECT_NE(parse_error(R"({"type": "add", "argument1": {"type": "moredfs:tan"},
      "argument2": {"type": "moredfs:sin"}})")
                .find("'moredfs:tan'"),
            std::string::npos);
}

// Every name of both tables builds the kind the table gives it, with or
// without "minecraft:" in front, and the names together reach every kind.
TEST(DensityTypeNames, EveryNameBuildsItsKindAndEveryKindHasAWay) {
  // The set starts with the two kinds reached without a table name: a bare string gives a
  // reference, and an unknown name behind "moredfs:" gives unsupported.
  std::set<DensityKind> reached = {parse(R"("some:id")")->kind(), parse(R"({"type": "moredfs:none"})", true)->kind()};
  for (const DensityTypeName& entry : vanilla_density_type_names()) {
    // Turning the mod's mode on must not change what a vanilla name means. The texts hold only a
    // type, so each kind must also build from its defaults alone.
    for (const bool mdf_mode : {false, true}) {
      for (const std::string prefix : {"", "minecraft:"}) {
        const std::string text = R"({"type": ")" + prefix + std::string(entry.name) + R"("})";
        EXPECT_EQ(parse(text, mdf_mode)->kind(), entry.kind) << text << (mdf_mode ? " with mdf" : "");
      }
    }
    reached.insert(entry.kind);
  }
  for (const DensityTypeName& entry : mdf_density_type_names()) {
    for (const std::string prefix : {"", "minecraft:"}) {
      const std::string text = R"({"type": ")" + prefix + "moredfs:" + std::string(entry.name) + R"("})";
      EXPECT_EQ(parse(text, true)->kind(), entry.kind) << text;
      // With the mode off the same names are unknown and fall back to zero, with either prefix.
      EXPECT_TRUE(is_zero_constant(parse(text, false))) << text << " without mdf";
    }
    reached.insert(entry.kind);
  }
  // The set drops duplicates, so its size is the number of different kinds reached. A kind added
  // without a name in either table makes this fail.
  EXPECT_EQ(reached.size(), kDensityKindCount);
}

// One default node of every kind, in kind order.
template <std::size_t... K>
std::vector<DensityFunction> one_node_per_kind(std::index_sequence<K...>) {
  // The pack expands to one element per index, each building the variant alternative at that
  // position. This needs alternatives that can be built without arguments, and an index past the
  // last alternative does not compile.
  return {DensityFunction{DensityNode(std::in_place_index<K>)}...};
}

// The kinds' table says how many children each kind compiles to, and the
// operand walk visits that many; the node's own argument list must agree.
TEST(DensityKinds, TableArgumentCountIsTheNodesFixedArguments) {
  for (const DensityFunction& function : one_node_per_kind(std::make_index_sequence<kDensityKindCount>())) {
    std::size_t count = 0;
    // Null entries are unused places in the list, so only the others count as arguments.
    for (const DensityRef* argument : fixed_arguments(function)) count += argument != nullptr ? 1 : 0;
    EXPECT_EQ(count, density_kind_info(function.kind()).arguments) << "kind " << static_cast<int>(function.kind());
  }
}

// The operation, mode or axis a node carries, as its number; -1 for none.
int operation_of(const DensityFunction& function) {
  return std::visit(
      [](const auto& node) -> int {
        // The member is looked for at compile time and the first one found decides: a node with
        // both an op and an axis would report its op.
        if constexpr (requires { node.op; }) return static_cast<int>(node.op);
        if constexpr (requires { node.mode; }) return static_cast<int>(node.mode);
        if constexpr (requires { node.axis; }) return static_cast<int>(node.axis);
        return -1;
      },
      function.node);
}

TEST(DensityTypeNames, NamesSelectTheirOperation) {
  // Names in the order of their kind's operations ("" skips a number).
  const struct {
    std::string_view prefix;
    std::vector<std::string_view> names;
  } cases[] = {
      {"", {"abs", "square", "cube", "half_negative", "invert", "quarter_negative", "squeeze"}},
      {"", {"add", "mul", "min", "max"}},
      {"", {"shift_a", "shift_b", "shift"}},
      {"moredfs:", {"negate", "sqrt", "ceil", "floor", "round", "signum", "reciprocal"}},
      {"moredfs:", {"div", "floor_div", "mod", "floor_mod", "ieee_rem", "rem", "subtract"}},
      {"moredfs:", {"x", "y", "z"}},
      {"moredfs:", {"x_clamped_gradient", "", "z_clamped_gradient"}},
  };
  for (const auto& c : cases) {
    for (std::size_t op = 0; op < c.names.size(); ++op) {
      if (c.names[op].empty()) continue;
      // No operands are given, so the name alone has to select the operation.
      const std::string text = R"({"type": ")" + std::string(c.prefix) + std::string(c.names[op]) + R"("})";
      EXPECT_EQ(operation_of(*parse(text, true)), static_cast<int>(op)) << text;
    }
  }
}

TEST(DensityTypeNames, NamesOutsideTheTablesKeepTheirMeaning) {
  // Refused and pass-through names are no kinds; unknown names fall back.
  EXPECT_EQ(parse_error(R"({"type": "moredfs:cbrt"})"),
            "MDF node 'moredfs:cbrt' uses transcendental libm and is gated in the native sampler (fall back to JS "
            "workers)");
  EXPECT_EQ(parse(R"({"type": "moredfs:profiler", "argument": {"type": "moredfs:z"}})", true)->kind(),
            DensityKind::coordinate);
  // Without the colon "moredfs_x" does not belong to the mod's names, so it becomes zero even with
  // the mode on.
  EXPECT_TRUE(is_zero_constant(parse(R"({"type": "moredfs_x"})", true)));
  // Pass-through names must match in full. One extra letter makes this an unknown mod kind, not a
  // resolver.
  EXPECT_EQ(parse(R"({"type": "moredfs:resolverx"})", true)->kind(), DensityKind::unsupported);
}

}  // namespace
}  // namespace vrl::wg
