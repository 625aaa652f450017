#pragma once
// How much searching a column's surface gets, cheapest first.
#include <string_view>

namespace vrl::wg {

enum class SurfaceAccuracy {
  Estimate,  // the surface function's value, else the stack's estimate; a search only without either
  Local,     // search 48 below to 24 above the estimate
  Exact,     // search 96 below to 48 above, then the whole level height
};

// "estimate"/"estimate_only" and "local"/"local_refine", byte for byte;
// every other word (including "exact" and "") is Exact.
SurfaceAccuracy parse_surface_accuracy(std::string_view text);

}  // namespace vrl::wg
