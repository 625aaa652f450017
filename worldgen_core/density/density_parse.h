#pragma once
// Reading density functions from worldgen JSON. Forgiving: wrong shapes,
// unknown kinds and missing arguments become the zero constant or the
// kind's defaults. The only failures are the refusals of the "moredfs:"
// kinds and errors of nested parts, passed up unchanged.
#include <optional>
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/density/density_function.h"

namespace vrl::wg {

Result<DensityRef> parse_density_function(const json::SortedJson& value, bool mdf_mode);

// Field readers shared by the vanilla and the mod kinds. The object's map is
// searched by exact key.
namespace density_fields {

// The key's value when it is a JSON number (any kind), else nothing.
std::optional<double> number(const json::SortedJson& object, std::string_view key);
double number_or(const json::SortedJson& object, std::string_view key, double fallback);
// The same, rounded down.
double floored_or(const json::SortedJson& object, std::string_view key, double fallback);
// The key's value parsed as a density function; a missing key is JSON null,
// which gives the zero constant.
Result<DensityRef> density(const json::SortedJson& object, std::string_view key, bool mdf_mode);
// The key's value as a noise argument: a string is a normalised id; any other
// value (and a missing key) gives inline parameters.
NoiseSpecRef noise(const json::SortedJson& object, std::string_view key);

}  // namespace density_fields

}  // namespace vrl::wg
