#pragma once
// The density function kinds of the "moredfs:" mod, read when the stack's
// mdf mode is on. Kinds that need transcendental maths are refused.
#include <string_view>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "worldgen_core/density/density_function.h"

namespace vrl::wg {

// `object` is the density function's JSON object (an empty object when the
// value was not one); `kind_name` the type name after "moredfs:".
Result<DensityRef> parse_mdf_density_function(const json::SortedJson& object, std::string_view kind_name);

}  // namespace vrl::wg
