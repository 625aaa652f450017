#include "worldgen_core/density/density_parse.h"

#include <cmath>
#include <limits>
#include <string>

#include "worldgen_core/density/cubic_spline.h"
#include "worldgen_core/density/mdf_density_parse.h"
#include "worldgen_core/density/resource_id.h"

namespace vrl::wg {

namespace {

using json::SortedJson;
using namespace density;

const SortedJson& null_json() {
  static const SortedJson null_value;
  return null_value;
}

const SortedJson& empty_object() {
  static const SortedJson empty = SortedJson::object();
  return empty;
}

const SortedJson& member_or_null(const SortedJson& object, std::string_view key) {
  if (!object.is_object()) return null_json();
  auto it = object.find(key);
  return it == object.end() ? null_json() : *it;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The helpers below turn `Result` chains into early returns.
#define VRL_TRY_DENSITY(target, expression) \
  auto target##_result = (expression);      \
  if (!target##_result) return fail(std::move(target##_result.error())); \
  DensityRef target = std::move(*target##_result)

// A one-argument marker: FlatCache, Cache2d, ... or Interpolated (whose
// cell size compilation takes from the settings).
template <typename Marker>
Result<DensityRef> parse_marker(const SortedJson& object, bool mdf_mode) {
  VRL_TRY_DENSITY(argument, density_fields::density(object, "argument", mdf_mode));
  Marker marker;
  marker.argument = argument;
  return make_density(std::move(marker));
}

Result<DensityRef> parse_unary(const SortedJson& object, bool mdf_mode, UnaryOp op) {
  VRL_TRY_DENSITY(argument, density_fields::density(object, "argument", mdf_mode));
  return make_density(Unary{op, argument});
}

Result<DensityRef> parse_two_operand(const SortedJson& object, bool mdf_mode, TwoOperandOp op) {
  VRL_TRY_DENSITY(argument1, density_fields::density(object, "argument1", mdf_mode));
  VRL_TRY_DENSITY(argument2, density_fields::density(object, "argument2", mdf_mode));
  return make_density(TwoOperand{op, argument1, argument2});
}

Result<DensityRef> parse_vanilla_kind(const SortedJson& object, std::string_view name, bool mdf_mode) {
  using density_fields::floored_or;
  using density_fields::noise;
  using density_fields::number_or;
  const auto density = [mdf_mode](const SortedJson& o, std::string_view key) {
    return density_fields::density(o, key, mdf_mode);
  };
  if (name == "constant") {
    const double value = number_or(object, "argument", 0.0);
    return make_density(Constant{value, value, value});
  }
  if (name == "beardifier" || name == "blend_offset") {
    return make_density(Constant{0.0, -kInfinity, kInfinity});
  }
  if (name == "blend_alpha") return make_density(Constant{1.0, 0.0, 1.0});
  if (name == "old_blended_noise") {
    return make_density(OldBlendedNoise{number_or(object, "xz_scale", 1.0), number_or(object, "y_scale", 1.0),
                                        number_or(object, "xz_factor", 80.0), number_or(object, "y_factor", 160.0),
                                        number_or(object, "smear_scale_multiplier", 8.0)});
  }
  if (name == "flat_cache") return parse_marker<FlatCache>(object, mdf_mode);
  if (name == "cache_all_in_cell") return parse_marker<CacheAllInCell>(object, mdf_mode);
  if (name == "cache_2d") return parse_marker<Cache2d>(object, mdf_mode);
  if (name == "cache_once") return parse_marker<CacheOnce>(object, mdf_mode);
  if (name == "interpolated") return parse_marker<Interpolated>(object, mdf_mode);
  if (name == "blend_density") return parse_marker<BlendDensity>(object, mdf_mode);
  if (name == "noise") {
    return make_density(
        Noise{number_or(object, "xz_scale", 1.0), number_or(object, "y_scale", 1.0), noise(object, "noise")});
  }
  if (name == "shifted_noise") {
    VRL_TRY_DENSITY(shift_x, density(object, "shift_x"));
    VRL_TRY_DENSITY(shift_y, density(object, "shift_y"));
    VRL_TRY_DENSITY(shift_z, density(object, "shift_z"));
    return make_density(ShiftedNoise{shift_x, shift_y, shift_z, number_or(object, "xz_scale", 1.0),
                                     number_or(object, "y_scale", 1.0), noise(object, "noise")});
  }
  if (name == "shift_a") return make_density(ShiftNoise{ShiftMode::shift_a, noise(object, "argument")});
  if (name == "shift_b") return make_density(ShiftNoise{ShiftMode::shift_b, noise(object, "argument")});
  if (name == "shift") return make_density(ShiftNoise{ShiftMode::shift, noise(object, "argument")});
  if (name == "end_islands") return make_density(EndIslands{});
  if (name == "find_top_surface") {
    VRL_TRY_DENSITY(density_arg, density(object, "density"));
    VRL_TRY_DENSITY(upper_bound, density(object, "upper_bound"));
    return make_density(FindTopSurface{density_arg, upper_bound, floored_or(object, "lower_bound", 0.0),
                                       floored_or(object, "cell_height", 1.0)});
  }
  if (name == "weird_scaled_sampler") {
    VRL_TRY_DENSITY(input, density(object, "input"));
    const SortedJson& mapper = member_or_null(object, "rarity_value_mapper");
    const bool type_2 = mapper.is_string() && mapper.get_ref<const std::string&>() == "type_2";
    return make_density(
        WeirdScaledSampler{type_2 ? RarityMapper::type_2 : RarityMapper::type_1, input, noise(object, "noise")});
  }
  if (name == "range_choice") {
    VRL_TRY_DENSITY(input, density(object, "input"));
    const double min_inclusive = number_or(object, "min_inclusive", 0.0);
    const double max_exclusive = number_or(object, "max_exclusive", 1.0);
    VRL_TRY_DENSITY(when_in_range, density(object, "when_in_range"));
    VRL_TRY_DENSITY(when_out_of_range, density(object, "when_out_of_range"));
    return make_density(RangeChoice{input, min_inclusive, max_exclusive, when_in_range, when_out_of_range});
  }
  if (name == "clamp") {
    VRL_TRY_DENSITY(input, density(object, "input"));
    return make_density(Clamp{input, number_or(object, "min", 0.0), number_or(object, "max", 1.0)});
  }
  if (name == "abs") return parse_unary(object, mdf_mode, UnaryOp::abs);
  if (name == "square") return parse_unary(object, mdf_mode, UnaryOp::square);
  if (name == "cube") return parse_unary(object, mdf_mode, UnaryOp::cube);
  if (name == "half_negative") return parse_unary(object, mdf_mode, UnaryOp::half_negative);
  if (name == "invert") return parse_unary(object, mdf_mode, UnaryOp::invert);
  if (name == "quarter_negative") return parse_unary(object, mdf_mode, UnaryOp::quarter_negative);
  if (name == "squeeze") return parse_unary(object, mdf_mode, UnaryOp::squeeze);
  if (name == "add") return parse_two_operand(object, mdf_mode, TwoOperandOp::add);
  if (name == "mul") return parse_two_operand(object, mdf_mode, TwoOperandOp::mul);
  if (name == "min") return parse_two_operand(object, mdf_mode, TwoOperandOp::min);
  if (name == "max") return parse_two_operand(object, mdf_mode, TwoOperandOp::max);
  if (name == "spline") {
    auto spline = spline_parse(member_or_null(object, "spline"), mdf_mode);
    if (!spline) return fail(std::move(spline.error()));
    return make_density(Spline{std::move(*spline)});
  }
  if (name == "y_clamped_gradient") {
    return make_density(YClampedGradient{floored_or(object, "from_y", -4064.0), floored_or(object, "to_y", 4062.0),
                                         number_or(object, "from_value", -4064.0),
                                         number_or(object, "to_value", 4062.0)});
  }
  return zero_density();
}

}  // namespace

DensityRef zero_density() {
  static const DensityRef zero = make_density(Constant{0.0, 0.0, 0.0});
  return zero;
}

DensityRef constant_density(double value) { return make_density(Constant{value, value, value}); }

namespace density_fields {

std::optional<double> number(const SortedJson& object, std::string_view key) {
  const SortedJson& value = member_or_null(object, key);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

double number_or(const SortedJson& object, std::string_view key, double fallback) {
  return number(object, key).value_or(fallback);
}

double floored_or(const SortedJson& object, std::string_view key, double fallback) {
  const auto value = number(object, key);
  return value ? std::floor(*value) : fallback;
}

Result<DensityRef> density(const SortedJson& object, std::string_view key, bool mdf_mode) {
  return parse_density_function(member_or_null(object, key), mdf_mode);
}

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

Result<DensityRef> parse_density_function(const SortedJson& value, bool mdf_mode) {
  if (value.is_number()) return constant_density(value.get<double>());
  if (value.is_string()) {
    return make_density(Reference{normalize_resource_id(value.get_ref<const std::string&>())});
  }
  const SortedJson& object = value.is_object() ? value : empty_object();
  const SortedJson& type = member_or_null(object, "type");
  if (!type.is_string()) return zero_density();
  std::string_view name = type.get_ref<const std::string&>();
  constexpr std::string_view kMinecraft = "minecraft:";
  constexpr std::string_view kMoreDfs = "moredfs:";
  if (name.size() >= kMinecraft.size() && name.starts_with(kMinecraft)) name.remove_prefix(kMinecraft.size());
  if (mdf_mode && name.size() >= kMoreDfs.size() && name.starts_with(kMoreDfs)) {
    return parse_mdf_density_function(object, name.substr(kMoreDfs.size()));
  }
  return parse_vanilla_kind(object, name, mdf_mode);
}

}  // namespace vrl::wg
