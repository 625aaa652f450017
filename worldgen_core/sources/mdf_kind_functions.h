#pragma once
// The density functions that use the More Density Functions mod's "moredfs:"
// kinds. Without MDF Mode such nodes read as zero, and the stack says so.
#include <string>
#include <vector>

#include "worldgen_core/sources/source_resources.h"

namespace vrl::wg {

// The ids of the functions with such a kind anywhere inside, in id order.
std::vector<std::string> mdf_kind_function_ids(const ResourceMap& density_functions);

// The stack warning for such functions (at least one): how many, the first
// five by id, and that MDF Mode previews them as made.
std::string mdf_kind_functions_warning(const std::vector<std::string>& ids);

}  // namespace vrl::wg
