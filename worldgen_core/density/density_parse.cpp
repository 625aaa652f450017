/*
 * Turns worldgen JSON into a tree of density nodes by recursive descent. parse_density_function
 * sorts a value by its JSON shape, strips the namespace from the type name and looks the rest up
 * in a table of readers; a reader builds its arguments through density_fields::density, which
 * comes back to parse_density_function. The mod flag travels down unchanged with each nested
 * argument. An error in an argument ends its reader at once and climbs through the callers, while
 * missing or misshapen numbers quietly take the reader's defaults.
 */
#include "worldgen_core/density/density_parse.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/json_io.h"
#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/density_type_names.h"
#include "worldgen_core/density/mdf_density_parse.h"
#include "worldgen_core/density/resource_id.h"

namespace vrl::wg {

namespace {

using json::SortedJson;
using namespace density;

// A static, because member_or_null hands out references and needs a null that outlives the call.
const SortedJson& null_json() {
  static const SortedJson null_value;
  return null_value;
}

// Built with object(), since a default-constructed value would be null. It has no "type", so
// whatever it stands in for ends as the zero constant.
const SortedJson& empty_object() {
  static const SortedJson empty = SortedJson::object();
  return empty;
}

// The result refers into `object` or to the shared null, so it must not be kept longer than
// `object`. Callers cannot tell a missing key, an explicit null and a non-object apart.
const SortedJson& member_or_null(const SortedJson& object, std::string_view key) {
  if (!object.is_object()) return null_json();
  auto it = object.find(key);
  return it == object.end() ? null_json() : *it;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The helpers below turn `Result` chains into early returns.
#define VRL_TRY_DENSITY(target, expression)                              \
  auto target##_result = (expression);                                   \
  if (!target##_result) return fail(std::move(target##_result.error())); \
  DensityRef target = std::move(*target##_result)

using density_fields::floored_or;
using density_fields::noise;
using density_fields::number_or;

Result<DensityRef> read_constant(const SortedJson& object, bool) {
  const double value = number_or(object, "argument", 0.0);
  return make_density(Constant{value, value, value});
}

// "beardifier" and "blend_offset": a zero whose bounds say nothing.
Result<DensityRef> read_unbounded_zero(const SortedJson&, bool) {
  return make_density(Constant{0.0, -kInfinity, kInfinity});
}

// The value is 1, yet the bounds span 0 to 1, so code that looks only at bounds cannot take the
// node for a fixed 1.
Result<DensityRef> read_blend_alpha(const SortedJson&, bool) { return make_density(Constant{1.0, 0.0, 1.0}); }

// Each field falls back by itself: an object with only "y_scale": 2 gives 1, 2, 80, 160 and 8.
Result<DensityRef> read_old_blended_noise(const SortedJson& object, bool) {
  return make_density(OldBlendedNoise{number_or(object, "xz_scale", 1.0), number_or(object, "y_scale", 1.0),
                                      number_or(object, "xz_factor", 80.0), number_or(object, "y_factor", 160.0),
                                      number_or(object, "smear_scale_multiplier", 8.0)});
}

// A one-argument marker: FlatCache, Cache2d, ... or Interpolated (whose
// cell size compilation takes from the settings).
template <typename Marker>
Result<DensityRef> read_marker(const SortedJson& object, bool mdf_mode) {
  // The macro declares both `argument_result` and `argument` in this scope and may return, so it
  // has to stand as a statement of its own and not as the body of an unbraced if.
  VRL_TRY_DENSITY(argument, density_fields::density(object, "argument", mdf_mode));
  // Default-constructed and then filled, so that one template also fits a marker with further
  // fields, which keep their defaults.
  Marker marker;
  marker.argument = argument;
  return make_density(std::move(marker));
}

// This reader has no failing path: bad scales become 1 and a bad or missing noise becomes inline
// parameters.
Result<DensityRef> read_noise(const SortedJson& object, bool) {
  return make_density(
      Noise{number_or(object, "xz_scale", 1.0), number_or(object, "y_scale", 1.0), noise(object, "noise")});
}

// The shifts are read in x, y, z order, and the first that fails is the error reported; the later
// ones are then not read.
Result<DensityRef> read_shifted_noise(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(shift_x, density_fields::density(object, "shift_x", mdf_mode));
  VRL_TRY_DENSITY(shift_y, density_fields::density(object, "shift_y", mdf_mode));
  VRL_TRY_DENSITY(shift_z, density_fields::density(object, "shift_z", mdf_mode));
  return make_density(ShiftedNoise{shift_x, shift_y, shift_z, number_or(object, "xz_scale", 1.0),
                                   number_or(object, "y_scale", 1.0), noise(object, "noise")});
}

// The mode comes from the table row, not from the JSON. The noise is under "argument" here, where
// the other noise readers look under "noise".
template <ShiftMode Mode>
Result<DensityRef> read_shift_noise(const SortedJson& object, bool) {
  return make_density(ShiftNoise{Mode, noise(object, "argument")});
}

Result<DensityRef> read_end_islands(const SortedJson&, bool) { return make_density(EndIslands{}); }

// The two nested functions can fail, the two numbers cannot. Both numbers are floored, so a
// lower_bound of -0.5 becomes -1.
Result<DensityRef> read_find_top_surface(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(density_arg, density_fields::density(object, "density", mdf_mode));
  VRL_TRY_DENSITY(upper_bound, density_fields::density(object, "upper_bound", mdf_mode));
  return make_density(FindTopSurface{density_arg, upper_bound, floored_or(object, "lower_bound", 0.0),
                                     floored_or(object, "cell_height", 1.0)});
}

Result<DensityRef> read_weird_scaled_sampler(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(input, density_fields::density(object, "input", mdf_mode));
  const SortedJson& mapper = member_or_null(object, "rarity_value_mapper");
  // The is_string test must come first, because get_ref throws on a value of another type. Only
  // the exact text "type_2" selects that mapper; any other value, or none, means type_1.
  const bool type_2 = mapper.is_string() && mapper.get_ref<const std::string&>() == "type_2";
  return make_density(
      WeirdScaledSampler{type_2 ? RarityMapper::type_2 : RarityMapper::type_1, input, noise(object, "noise")});
}

// Without limits the range is 0 up to but not including 1. Both branches are parsed whatever the
// limits are, so an error in a branch that would not be chosen still fails the whole function.
Result<DensityRef> read_range_choice(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(input, density_fields::density(object, "input", mdf_mode));
  const double min_inclusive = number_or(object, "min_inclusive", 0.0);
  const double max_exclusive = number_or(object, "max_exclusive", 1.0);
  VRL_TRY_DENSITY(when_in_range, density_fields::density(object, "when_in_range", mdf_mode));
  VRL_TRY_DENSITY(when_out_of_range, density_fields::density(object, "when_out_of_range", mdf_mode));
  return make_density(RangeChoice{input, min_inclusive, max_exclusive, when_in_range, when_out_of_range});
}

// The limits are plain numbers, not density functions: an object or a string under "min" or "max"
// is ignored in favour of 0 or 1.
Result<DensityRef> read_clamp(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(input, density_fields::density(object, "input", mdf_mode));
  return make_density(Clamp{input, number_or(object, "min", 0.0), number_or(object, "max", 1.0)});
}

// One body serves all the one-argument operations; the table row fixes Op, so a new one needs a
// row but no new reader.
template <UnaryOp Op>
Result<DensityRef> read_unary(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(argument, density_fields::density(object, "argument", mdf_mode));
  return make_density(Unary{Op, argument});
}

// The operands keep their written order, and both are parsed even where the first alone would
// settle the result, such as a mul by 0.
template <TwoOperandOp Op>
Result<DensityRef> read_two_operand(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(argument1, density_fields::density(object, "argument1", mdf_mode));
  VRL_TRY_DENSITY(argument2, density_fields::density(object, "argument2", mdf_mode));
  return make_density(TwoOperand{Op, argument1, argument2});
}

// Written out by hand because the macro declares a DensityRef, while spline_parse yields a spline.
// A missing "spline" reaches it as JSON null.
Result<DensityRef> read_spline(const SortedJson& object, bool mdf_mode) {
  auto spline = spline_parse(member_or_null(object, "spline"), mdf_mode);
  if (!spline) return fail(std::move(spline.error()));
  return make_density(Spline{std::move(*spline)});
}

// Only the two heights are floored; the values at them stay fractional. A from_y of -64.5 becomes
// -65, but a from_value of -64.5 is kept.
Result<DensityRef> read_y_clamped_gradient(const SortedJson& object, bool) {
  return make_density(YClampedGradient{floored_or(object, "from_y", -4064.0), floored_or(object, "to_y", 4062.0),
                                       number_or(object, "from_value", -4064.0),
                                       number_or(object, "to_value", 4062.0)});
}

// The vanilla type names, after "minecraft:" is dropped. A name missing here
// reads as the zero constant.
constexpr DensityTypeName kVanillaTypeNames[] = {
    {"constant", DensityKind::constant, read_constant},
    {"beardifier", DensityKind::constant, read_unbounded_zero},
    {"blend_offset", DensityKind::constant, read_unbounded_zero},
    {"blend_alpha", DensityKind::constant, read_blend_alpha},
    {"old_blended_noise", DensityKind::old_blended_noise, read_old_blended_noise},
    {"flat_cache", DensityKind::flat_cache, read_marker<FlatCache>},
    {"cache_all_in_cell", DensityKind::cache_all_in_cell, read_marker<CacheAllInCell>},
    {"cache_2d", DensityKind::cache_2d, read_marker<Cache2d>},
    {"cache_once", DensityKind::cache_once, read_marker<CacheOnce>},
    {"interpolated", DensityKind::interpolated, read_marker<Interpolated>},
    {"noise", DensityKind::noise, read_noise},
    {"shifted_noise", DensityKind::shifted_noise, read_shifted_noise},
    {"shift_a", DensityKind::shift_noise, read_shift_noise<ShiftMode::shift_a>},
    {"shift_b", DensityKind::shift_noise, read_shift_noise<ShiftMode::shift_b>},
    {"shift", DensityKind::shift_noise, read_shift_noise<ShiftMode::shift>},
    {"end_islands", DensityKind::end_islands, read_end_islands},
    {"find_top_surface", DensityKind::find_top_surface, read_find_top_surface},
    {"weird_scaled_sampler", DensityKind::weird_scaled_sampler, read_weird_scaled_sampler},
    {"range_choice", DensityKind::range_choice, read_range_choice},
    {"blend_density", DensityKind::blend_density, read_marker<BlendDensity>},
    {"clamp", DensityKind::clamp, read_clamp},
    {"abs", DensityKind::unary, read_unary<UnaryOp::abs>},
    {"square", DensityKind::unary, read_unary<UnaryOp::square>},
    {"cube", DensityKind::unary, read_unary<UnaryOp::cube>},
    {"half_negative", DensityKind::unary, read_unary<UnaryOp::half_negative>},
    {"invert", DensityKind::unary, read_unary<UnaryOp::invert>},
    {"quarter_negative", DensityKind::unary, read_unary<UnaryOp::quarter_negative>},
    {"squeeze", DensityKind::unary, read_unary<UnaryOp::squeeze>},
    {"add", DensityKind::two_operand, read_two_operand<TwoOperandOp::add>},
    {"mul", DensityKind::two_operand, read_two_operand<TwoOperandOp::mul>},
    {"min", DensityKind::two_operand, read_two_operand<TwoOperandOp::min>},
    {"max", DensityKind::two_operand, read_two_operand<TwoOperandOp::max>},
    {"spline", DensityKind::spline, read_spline},
    {"y_clamped_gradient", DensityKind::y_clamped_gradient, read_y_clamped_gradient},
};
// Checked while compiling, so a kind added without its row stops the build instead of reading as
// zero at run time.
static_assert(names_its_kinds(kVanillaTypeNames, &DensityKindNaming::vanilla),
              "vanilla names: every kind that vanilla data names is here, and no name twice");

}  // namespace

// Built on the first call; later calls return a copy of the same ref instead of making another
// node.
DensityRef zero_density() {
  static const DensityRef zero = make_density(Constant{0.0, 0.0, 0.0});
  return zero;
}

DensityRef constant_density(double value) { return make_density(Constant{value, value, value}); }

namespace density_fields {

// Integers and fractions both pass and are converted to double. A number in quotes or a boolean
// gives nothing.
std::optional<double> number(const SortedJson& object, std::string_view key) {
  const SortedJson& value = member_or_null(object, key);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// The fallback covers a wrong type as well as a missing key.
double number_or(const SortedJson& object, std::string_view key, double fallback) {
  return number(object, key).value_or(fallback);
}

// Floor goes towards minus infinity, so -0.5 becomes -1 and not 0. The fallback is returned as
// given, without flooring.
double floored_or(const SortedJson& object, std::string_view key, double fallback) {
  const auto value = number(object, key);
  return value ? std::floor(*value) : fallback;
}

// This closes the recursion: the argument may itself be a number, a name or a nested object.
Result<DensityRef> density(const SortedJson& object, std::string_view key, bool mdf_mode) {
  return parse_density_function(member_or_null(object, key), mdf_mode);
}

// Each call makes a new spec, so two uses of one named noise hold separate objects and have to be
// compared by id, not by address. A string fills only the id, any other value only the inline
// parameters.
NoiseSpecRef noise(const SortedJson& object, std::string_view key) {
  const SortedJson& value = member_or_null(object, key);
  auto argument = std::make_shared<NoiseSpec>();
  if (value.is_string()) {
    argument->id = normalize_resource_id(value.get_ref<const std::string&>());
  } else {
    argument->inline_parameters = parse_noise_parameters(value);
  }
  return argument;
}

}  // namespace density_fields

// Numbers and strings are settled first, as neither has a "type": 2 becomes a constant and a name
// becomes a Reference. The name is not looked up here, so a name that does not exist is no error
// at this stage.
Result<DensityRef> parse_density_function(const SortedJson& value, bool mdf_mode) {
  if (value.is_number()) return constant_density(value.get<double>());
  if (value.is_string()) {
    return make_density(Reference{normalize_resource_id(value.get_ref<const std::string&>())});
  }
  const SortedJson& object = value.is_object() ? value : empty_object();
  const SortedJson& type = member_or_null(object, "type");
  if (!type.is_string()) return zero_density();
  // A view into the JSON string, without a copy; trimming the prefix moves the view and leaves the
  // JSON as it was.
  std::string_view name = type.get_ref<const std::string&>();
  constexpr std::string_view kMinecraft = "minecraft:";
  constexpr std::string_view kMoreDfs = "moredfs:";
  // After this "minecraft:add" and "add" are the same name. Other namespaces stay on the name and
  // so match no vanilla row.
  if (name.size() >= kMinecraft.size() && name.starts_with(kMinecraft)) name.remove_prefix(kMinecraft.size());
  // Outside mod mode the prefix is kept, the table has no such name, and the function becomes zero
  // instead of failing.
  if (mdf_mode && name.size() >= kMoreDfs.size() && name.starts_with(kMoreDfs)) {
    return parse_mdf_density_function(object, name.substr(kMoreDfs.size()));
  }
  const DensityReader read = find_density_reader(kVanillaTypeNames, name);
  return read != nullptr ? read(object, mdf_mode) : zero_density();
}

// The span views a constant table with static lifetime, so callers may keep it.
std::span<const DensityTypeName> vanilla_density_type_names() { return kVanillaTypeNames; }

}  // namespace vrl::wg
